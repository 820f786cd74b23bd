// The transport over the engine host: engine_start, engine_send, engine_stop
// and the engine-line / engine-exit events of one engine id.

import { invokeNative, listen } from '../platform/bridge';
import type { EngineTransport } from './engine-client';
import type { EngineLine } from './engine-protocol';

export interface NativeEngineStart {
  harnessDir: string;
  projectDir: string;
  patchYaml: string;
  settingsYaml: string;
  apiKey: string;
}

interface LinePayload extends EngineLine {
  id: string;
}

interface ExitPayload {
  id: string;
  code: number | null;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export async function openNativeEngine(id: string, start: NativeEngineStart): Promise<EngineTransport> {
  const lineListeners = new Set<(l: EngineLine) => void>();
  const exitListeners = new Set<(code: number | null) => void>();
  // Both subscriptions stand before the engine starts, so no line is lost.
  const unlistenLine = listen<LinePayload>('engine-line', (p) => {
    if (p?.id !== id) return;
    for (const l of [...lineListeners]) l({ stream: p.stream, line: p.line });
  });
  const unlistenExit = listen<ExitPayload>('engine-exit', (p) => {
    if (p?.id !== id) return;
    for (const l of [...exitListeners]) l(p.code ?? null);
  });
  const unsubscribe = () => {
    unlistenLine();
    unlistenExit();
  };
  try {
    const { harnessDir, projectDir, patchYaml, settingsYaml, apiKey } = start;
    await invokeNative('engine_start', { spec: { id, harnessDir, projectDir, patchYaml, settingsYaml, apiKey } });
  } catch (e) {
    unsubscribe();
    throw new Error(errorText(e));
  }
  return {
    async send(line) {
      try {
        await invokeNative('engine_send', { id, line });
      } catch (e) {
        throw new Error(errorText(e));
      }
    },
    onLine(listener) {
      lineListeners.add(listener);
      return () => lineListeners.delete(listener);
    },
    onExit(listener) {
      exitListeners.add(listener);
      return () => exitListeners.delete(listener);
    },
    async stop() {
      await invokeNative('engine_stop', { id }).catch(() => {});
      unsubscribe();
    },
  };
}
