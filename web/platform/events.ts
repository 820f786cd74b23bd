// Events between pages and from the shell. A page hears an event only while
// it listens; emitting reaches every window, or the windows of one label.

import { invokeNative } from './bridge';

export { listen, type Unlisten } from './bridge';

export function emit(event: string, payload: unknown = null): Promise<void> {
  return invokeNative('plugin:event|emit', { event, payload });
}

export function emitTo(label: string, event: string, payload: unknown = null): Promise<void> {
  return invokeNative('plugin:event|emit_to', { target: label, event, payload });
}
