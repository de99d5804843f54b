// A React root in a detached container for page tests, and waits that run inside act.
import { act, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface TestRoot {
  readonly container: HTMLElement;
  render(node: ReactNode): void;
  /** Unmounts the page (again harmless) and removes the container. */
  unmount(): void;
}

export function mountTestRoot(): TestRoot {
  const container = document.createElement("div");
  document.body.append(container);
  let root: Root | null = createRoot(container);
  return {
    container,
    render: (node) => act(() => root?.render(node)),
    unmount: () => {
      if (root) act(() => root?.unmount());
      root = null;
      container.remove();
    },
  };
}

/** Lets pending answers and the renders they cause finish. */
export async function flush(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  });
}

/** Waits (at most about 3 s) until check holds, letting timers, answers and renders run. */
export async function settle(check: () => boolean, what = "condition"): Promise<void> {
  for (let i = 0; i < 300 && !check(); i++) {
    await act(() => new Promise((resolve) => setTimeout(resolve, 10)));
  }
  if (!check()) throw new Error(`timed out waiting for ${what}`);
}

/** The element inside `container` that carries the agent control id `id`; throws when there is none. */
export function controlIn<T extends HTMLElement = HTMLElement>(container: HTMLElement, id: string): T {
  const element = container.querySelector<T>(`[data-framewell-control="${id}"]`);
  if (!element) throw new Error(`no control ${id}`);
  return element;
}
