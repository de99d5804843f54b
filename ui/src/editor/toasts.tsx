// Editor notifications: one toast at the top centre for 3000 ms, coloured by type.
import { useEffect, useState } from "react";

export type ToastType = "error" | "warning" | "success" | "info";
export interface Toast {
  type: ToastType;
  message: string;
}

export const TOAST_MS = 3000;
export const TOAST_COLOURS: Record<ToastType, string> = { error: "#b42318", warning: "#b54708", success: "#067647", info: "#1f1f1f" };

type Listener = (toast: Toast) => void;
const listeners = new Set<Listener>();

/** Shows a toast in every mounted Toasts of this page. */
export function notify(toast: Toast): void {
  for (const listener of listeners) listener(toast);
}

export function Toasts() {
  const [toast, setToast] = useState<(Toast & { key: number }) | null>(null);
  useEffect(() => {
    let key = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const show: Listener = (next) => {
      clearTimeout(timer);
      setToast({ ...next, key: ++key });
      timer = setTimeout(() => setToast(null), TOAST_MS);
    };
    listeners.add(show);
    return () => {
      listeners.delete(show);
      clearTimeout(timer);
    };
  }, []);
  if (!toast) return null;
  return (
    <div
      role={toast.type === "error" ? "alert" : "status"}
      data-toast-type={toast.type}
      style={{
        position: "fixed", top: 12, left: "50%", transform: "translateX(-50%)", zIndex: 1000, padding: "8px 16px",
        borderRadius: 8, color: "#fff", background: TOAST_COLOURS[toast.type], boxShadow: "0 4px 16px rgba(0, 0, 0, 0.4)",
      }}
    >
      {toast.message}
    </div>
  );
}
