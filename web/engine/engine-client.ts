// The engine session client: the Agent Client Protocol (version 1, JSON-RPC
// 2.0, one message per line) over an EngineTransport. It opens a session,
// sends prompts, cancels, answers the engine's permission requests itself and
// hands every classified line to its listeners.

import { classifyEngineLine, type EngineLine, type EngineMessage } from './engine-protocol';

export interface EngineTransport {
  send(line: string): Promise<void>;
  onLine(listener: (line: EngineLine) => void): () => void;
  onExit(listener: (code: number | null) => void): () => void;
  stop(): Promise<void>;
}

export class EngineError extends Error {}

export interface EngineClientOptions {
  requestTimeoutMs?: number;
}

interface Pending {
  resolve(result: unknown): void;
  reject(error: Error): void;
  timer?: ReturnType<typeof setTimeout>;
}

const STDERR_TAIL = 40;
const TAIL_IN_EXIT_TEXT = 6;
const PERMISSION_METHOD = 'session/request_permission';
/** JSON-RPC's "Method not found". */
const METHOD_NOT_FOUND = -32601;

export const UNANSWERED_PERMISSION = {
  type: 'decision',
  key: 'unanswered_permission',
  verdict: 'refused',
  why: 'the engine asked the app for permission the session grants did not cover',
} as const;

const asError = (e: unknown) => (e instanceof Error ? e : new EngineError(String(e)));

/** The option that refuses: the first whose kind begins with "reject"; none when there is none. */
export function refusingOption(options: unknown): string | undefined {
  if (!Array.isArray(options)) return undefined;
  const reject = options.find((o) => String(o?.kind ?? '').startsWith('reject'));
  return reject === undefined ? undefined : String(reject.optionId);
}

export class EngineClient {
  private nextId = 1;
  private readonly pending = new Map<number, Pending>();
  private readonly listeners = new Set<(m: EngineMessage) => void>();
  private readonly removers: Array<() => void>;
  private readonly requestTimeoutMs: number;
  readonly stderrTail: string[] = [];
  sessionId: string | null = null;
  exited = false;
  /** Once the engine has ended: "The engine stopped", its exit code and its last error lines (the host's reason for stopping it among them). */
  exitText: string | null = null;

  constructor(
    private readonly transport: EngineTransport,
    options: EngineClientOptions = {},
  ) {
    this.requestTimeoutMs = options.requestTimeoutMs ?? 60_000;
    this.removers = [transport.onLine((l) => this.handle(classifyEngineLine(l))), transport.onExit((code) => this.ended(code))];
  }

  subscribe(listener: (m: EngineMessage) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  request(method: string, params: unknown, timeout = this.requestTimeoutMs): Promise<unknown> {
    if (this.exited) return Promise.reject(new EngineError('The engine is not running.'));
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      const entry: Pending = { resolve, reject };
      if (timeout > 0) {
        entry.timer = setTimeout(() => {
          this.pending.delete(id);
          reject(new EngineError(`The engine did not answer ${method} within ${Math.round(timeout / 1000)}s.`));
        }, timeout);
      }
      this.pending.set(id, entry);
      this.transport.send(JSON.stringify({ jsonrpc: '2.0', id, method, params })).catch((e: unknown) => {
        if (!this.pending.delete(id)) return;
        clearTimeout(entry.timer);
        reject(asError(e));
      });
    });
  }

  async open(cwd: string): Promise<string> {
    await this.request('initialize', {
      protocolVersion: 1,
      clientCapabilities: { fs: { readTextFile: false, writeTextFile: false }, terminal: false },
    });
    const created = (await this.request('session/new', { cwd, mcpServers: [] })) as { sessionId?: unknown } | null;
    this.sessionId = String(created?.sessionId ?? '');
    return this.sessionId;
  }

  prompt(text: string): Promise<{ stopReason?: string }> {
    if (!this.sessionId) return Promise.reject(new EngineError('No session is open.'));
    return this.request('session/prompt', { sessionId: this.sessionId, prompt: [{ type: 'text', text }] }, 0) as Promise<{
      stopReason?: string;
    }>;
  }

  cancel(): void {
    if (!this.sessionId || this.exited) return;
    this.transport.send(JSON.stringify({ jsonrpc: '2.0', method: 'session/cancel', params: { sessionId: this.sessionId } })).catch(() => {});
  }

  async close(): Promise<void> {
    for (const remove of this.removers) remove();
    await this.transport.stop();
  }

  private write(message: unknown): void {
    this.transport.send(JSON.stringify(message)).catch(() => {});
  }

  private handle(message: EngineMessage): void {
    if (message.type === 'log' && message.stream === 'stderr' && message.line.trim() !== '') {
      this.stderrTail.push(message.line);
      if (this.stderrTail.length > STDERR_TAIL) this.stderrTail.shift();
    }
    if (message.type === 'result') this.settle(message);
    if (message.type === 'request') this.answer(message);
    for (const listener of [...this.listeners]) listener(message);
  }

  private settle(message: Extract<EngineMessage, { type: 'result' }>): void {
    const entry = this.pending.get(message.id);
    if (!entry) return;
    this.pending.delete(message.id);
    clearTimeout(entry.timer);
    if (message.error !== undefined && message.error !== null) {
      const text = (message.error as { message?: unknown }).message;
      entry.reject(new EngineError(typeof text === 'string' ? text : JSON.stringify(message.error)));
    } else {
      entry.resolve(message.result);
    }
  }

  // The user is never asked: what the session's grants do not cover is
  // refused at once, and a request without a refusing option is cancelled
  // rather than granted. Requests the client does not serve get an error, so
  // the engine never waits for an answer that will not come.
  private answer(message: Extract<EngineMessage, { type: 'request' }>): void {
    if (message.method !== PERMISSION_METHOD) {
      this.write({ jsonrpc: '2.0', id: message.id, error: { code: METHOD_NOT_FOUND, message: `Method not found: ${message.method}` } });
      return;
    }
    const optionId = refusingOption((message.params as { options?: unknown } | null)?.options);
    const outcome = optionId === undefined ? { outcome: 'cancelled' } : { outcome: 'selected', optionId };
    this.write({ jsonrpc: '2.0', id: message.id, result: { outcome } });
    for (const listener of [...this.listeners]) listener({ type: 'live', ev: { ...UNANSWERED_PERMISSION } });
  }

  private ended(code: number | null): void {
    this.exited = true;
    let text = `The engine stopped${code === null ? '' : ` (exit ${code})`}.`;
    if (this.stderrTail.length) text += `\n${this.stderrTail.slice(-TAIL_IN_EXIT_TEXT).join('\n')}`;
    this.exitText = text;
    for (const entry of this.pending.values()) {
      clearTimeout(entry.timer);
      entry.reject(new EngineError(text));
    }
    this.pending.clear();
  }
}
