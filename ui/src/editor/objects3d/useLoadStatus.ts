// The load status of one model source as the page announces it ("framewell:model-3d-load-status").
import { useEffect, useState } from "react";
import { LOAD_STATUS_EVENT, loadStatusOf, type LoadStatus } from "./loadStatus";

export function useLoadStatus(source: string | null): LoadStatus | null {
  const [status, setStatus] = useState<LoadStatus | null>(() => (source ? loadStatusOf(source) : null));
  useEffect(() => {
    setStatus(source ? loadStatusOf(source) : null);
    if (!source) return;
    const heard = (event: Event) => {
      const detail = (event as CustomEvent<LoadStatus>).detail;
      if (detail?.source === source) setStatus(detail);
    };
    window.addEventListener(LOAD_STATUS_EVENT, heard);
    return () => window.removeEventListener(LOAD_STATUS_EVENT, heard);
  }, [source]);
  return status;
}
