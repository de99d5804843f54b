// Loading one file for the scene: the value once loaded, null while loading or after a failure
// (the failure is handed to onError once). Registered with the scene's load gate so readiness
// waits for it; loads are shared by key across the scene's users through `cache`.
import { useEffect, useState } from "react";
import { useLoadGate } from "./loadGate";

export type AssetCache<T> = Map<string, Promise<T>>;

export function cachedLoad<T>(cache: AssetCache<T>, key: string, load: (key: string) => Promise<T>): Promise<T> {
  let promise = cache.get(key);
  if (!promise) {
    promise = load(key);
    cache.set(key, promise);
    // A failed load may succeed later (a file written after the first try).
    promise.catch(() => cache.delete(key));
  }
  return promise;
}

export function useAsset<T>(key: string | null, cache: AssetCache<T>, load: (key: string) => Promise<T>, onError: (error: unknown) => void): T | null {
  const gate = useLoadGate();
  const [state, setState] = useState<{ key: string | null; value: T | null }>({ key: null, value: null });
  useEffect(() => {
    if (!key) return;
    let live = true;
    const settle = gate?.begin() ?? (() => {});
    cachedLoad(cache, key, load).then(
      (value) => {
        if (live) setState({ key, value });
        settle();
      },
      (error) => {
        if (live) {
          setState({ key, value: null });
          onError(error);
        }
        settle();
      },
    );
    return () => {
      live = false;
      settle();
    };
  }, [key]);
  return state.key === key ? state.value : null;
}
