import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { HTTP_STREAM_EVENT, nativeFetch } from './http';

// A stand-in for the shell: it records the calls and lets each test play the
// events the shell would send.
interface Call {
  name: string;
  args: Record<string, unknown>;
}

let calls: Call[];
let deliver: (payload: unknown) => void;
let refuseFetch: string | undefined;
let lastRid: number;

beforeEach(() => {
  calls = [];
  refuseFetch = undefined;
  lastRid = 0;
  window.__LQ_NATIVE__ = {
    invoke: async (name: string, args?: unknown) => {
      calls.push({ name, args: args as Record<string, unknown> });
      if (name === 'plugin:http|fetch') {
        if (refuseFetch) throw refuseFetch;
        return ++lastRid;
      }
      return null;
    },
    listen: (event: string, handler: (payload: unknown) => void) => {
      if (event === HTTP_STREAM_EVENT) deliver = handler;
      return () => {};
    },
  };
});

afterEach(() => {
  delete window.__LQ_NATIVE__;
});

const sent = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
const head = (rid: number, status = 200) =>
  deliver({ rid, kind: 'head', status, status_text: 'OK', url: 'https://api.venice.ai/x', headers: [['content-type', 'text/plain']] });
const chunk = (rid: number, text: string) => deliver({ rid, kind: 'chunk', text });
const cancels = () => calls.filter((c) => c.name === 'plugin:http|fetch_cancel').map((c) => c.args.rid);
const acks = () => calls.filter((c) => c.name === 'plugin:http|fetch_read_body').map((c) => c.args);

describe('nativeFetch', () => {
  it('sends method, headers and body, and streams the answer chunk by chunk', async () => {
    const pending = nativeFetch('https://api.venice.ai/x', {
      method: 'POST',
      headers: { Authorization: 'Bearer k' },
      body: new Uint8Array([0, 255, 10]),
    });
    await sent();
    const prepared = calls.find((c) => c.name === 'plugin:http|fetch')!.args;
    expect(prepared).toMatchObject({ method: 'POST', url: 'https://api.venice.ai/x', body: btoa('\x00\xff\n') });
    expect(prepared.headers).toContainEqual(['authorization', 'Bearer k']);
    head(1);
    const res = await pending;
    expect([res.status, res.url, res.headers.get('content-type')]).toEqual([200, 'https://api.venice.ai/x', 'text/plain']);
    const reader = res.body!.getReader();
    chunk(1, 'data: a\n\n');
    expect(new TextDecoder().decode((await reader.read()).value)).toBe('data: a\n\n');
    chunk(1, 'données\n');
    deliver({ rid: 1, kind: 'chunk', data: btoa('\x00\xff') });
    deliver({ rid: 1, kind: 'end' });
    expect(new TextDecoder().decode((await reader.read()).value)).toBe('données\n');
    expect(Array.from((await reader.read()).value!)).toEqual([0, 255]);
    expect((await reader.read()).done).toBe(true);
  });

  it('acknowledges the body in steps, and only while the reader keeps up', async () => {
    const pending = nativeFetch('https://api.venice.ai/x');
    await sent();
    head(1);
    const reader = (await pending).body!.getReader();
    chunk(1, 'x'.repeat(64 * 1024));
    expect(acks()).toEqual([{ rid: 1, bytes: 64 * 1024 }]);
    // Nothing is read: the queue fills, and nothing more is acknowledged.
    chunk(1, 'x'.repeat(1024 * 1024));
    chunk(1, 'x'.repeat(64 * 1024));
    await sent();
    expect(acks()).toHaveLength(1);
    // Reading makes room again; what came meanwhile is acknowledged then.
    await reader.read();
    await reader.read();
    await sent();
    expect(acks()).toEqual([{ rid: 1, bytes: 64 * 1024 }, { rid: 1, bytes: 1088 * 1024 }]);
  });

  it('a stream of small pieces read as they come is acknowledged once a step has arrived, not piece by piece', async () => {
    const pending = nativeFetch('https://api.venice.ai/x');
    await sent();
    head(1);
    const reader = (await pending).body!.getReader();
    const piece = 'data: {"choices":[{"delta":{"content":"word"}}]}\n\n';
    const pieces = Math.ceil((64 * 1024) / piece.length);
    for (let i = 0; i < pieces; i++) {
      chunk(1, piece);
      await reader.read();
    }
    await sent();
    expect(acks()).toEqual([{ rid: 1, bytes: pieces * piece.length }]);
  });

  it('fails like fetch: TypeError for refusals and network errors, also mid-body', async () => {
    refuseFetch = 'url not allowed by the HTTP scope: https://example.com/';
    await expect(nativeFetch('https://example.com/')).rejects.toThrow(new TypeError(refuseFetch));
    refuseFetch = undefined;

    const before = nativeFetch('https://api.venice.ai/x');
    await sent();
    deliver({ rid: 1, kind: 'error', message: 'Connection refused' });
    await expect(before).rejects.toThrow(new TypeError('Connection refused'));

    const during = nativeFetch('https://api.venice.ai/x');
    await sent();
    head(2);
    const body = (await during).text();
    chunk(2, 'partial');
    deliver({ rid: 2, kind: 'error', message: 'Remote host closed the connection' });
    await expect(body).rejects.toBeInstanceOf(TypeError);
  });

  it('aborts before and after the head with an AbortError and cancels the request', async () => {
    const early = new AbortController();
    const beforeHead = nativeFetch('https://api.venice.ai/x', { signal: early.signal });
    await sent();
    early.abort();
    await expect(beforeHead).rejects.toMatchObject({ name: 'AbortError' });

    const late = new AbortController();
    const afterHead = nativeFetch('https://api.venice.ai/x', { signal: late.signal });
    await sent();
    head(2);
    const reading = (await afterHead).body!.getReader().read();
    late.abort();
    await expect(reading).rejects.toMatchObject({ name: 'AbortError' });

    const dropped = nativeFetch('https://api.venice.ai/x');
    await sent();
    head(3);
    await (await dropped).body!.cancel();
    expect(cancels()).toEqual([1, 2, 3]);
  });

  it('gives statuses without a body a null body', async () => {
    const pending = nativeFetch('https://api.venice.ai/x');
    await sent();
    head(1, 204);
    const res = await pending;
    deliver({ rid: 1, kind: 'end' });
    expect([res.status, res.body]).toEqual([204, null]);
  });
});
