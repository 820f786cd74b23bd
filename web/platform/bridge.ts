// The one TypeScript face of the native bridge. The shell injects
// `window.__LQ_NATIVE__` into every document it shows before any page script
// runs; its presence is the only test of running inside the desktop program.

export type Unlisten = () => void;

export interface NativeBridge {
  invoke(name: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Unlisten;
}

declare global {
  interface Window {
    __LQ_NATIVE__?: NativeBridge;
  }
}

function bridge(): NativeBridge | undefined {
  return typeof window !== 'undefined' ? window.__LQ_NATIVE__ : undefined;
}

export function isNativeShell(): boolean {
  return bridge() !== undefined;
}

/** Calls one native command; rejects with the command's error text unchanged. */
export function invokeNative<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const b = bridge();
  if (!b) return Promise.reject(new Error(`native command ${name} needs the desktop app`));
  return b.invoke(name, args) as Promise<T>;
}

/** Listens to a native event; the returned function stops listening. */
export function listen<T = unknown>(event: string, handler: (payload: T) => void): Unlisten {
  const b = bridge();
  if (!b) return () => {};
  return b.listen(event, handler as (payload: unknown) => void);
}
