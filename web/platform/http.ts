// A fetch-compatible client over the shell's HTTP facility. The response
// resolves when the head arrives; its body is a ReadableStream fed chunk by
// chunk as the shell receives them. Aborting the signal or cancelling the body
// ends the request (AbortError); refusals and network failures reject with a
// TypeError, as the web view's own fetch does, so one client runs over both.
//
// The shell sends at most a window of body bytes ahead of what this side has
// acknowledged; acknowledging only while the stream has room lets a reader
// that falls behind hold the server back instead of piling chunks up here.

import { base64ToBytes, bytesToBase64 } from '../common/base64';
import { nextTask } from '../common/next-task';
import { invokeNative, listen } from './bridge';

/** The events the shell sends to the page that made the request. */
export const HTTP_STREAM_EVENT = 'http-stream';

type StreamEvent =
  | { rid: number; kind: 'head'; status: number; status_text: string; url: string; headers: [string, string][] }
  | { rid: number; kind: 'chunk'; text: string }
  | { rid: number; kind: 'chunk'; data: string }
  | { rid: number; kind: 'end' }
  | { rid: number; kind: 'error'; message: string };

const NULL_BODY_STATUSES = [101, 103, 204, 205, 304];
/** Acknowledgements go out in steps of this many bytes, well inside the shell's window of 512 KiB. */
const ACK_STEP = 64 * 1024;
/** Bytes the body stream queues before it stops acknowledging. */
const QUEUED_BYTES = 1024 * 1024;
const encoder = new TextEncoder();
/** A request body above this many characters is read, encoded and handed over in tasks of their own. */
const LARGE_BODY = 64 * 1024;

const exchanges = new Map<number, (event: StreamEvent) => void>();
let listening = false;

function listenOnce(): void {
  if (listening) return;
  listening = true;
  listen<StreamEvent>(HTTP_STREAM_EVENT, (event) => exchanges.get(event.rid)?.(event));
}

function abortError(): DOMException {
  return new DOMException('The operation was aborted.', 'AbortError');
}

function cancelNative(rid: number): void {
  invokeNative('plugin:http|fetch_cancel', { rid }).catch(() => {
    // the request ended meanwhile
  });
}

async function prepare(request: Request, large: boolean): Promise<number> {
  const bytes = request.body === null ? null : new Uint8Array(await request.arrayBuffer());
  if (large) await nextTask();
  const body = bytes && bytesToBase64(bytes);
  const headers: [string, string][] = [];
  request.headers.forEach((value, name) => headers.push([name, value]));
  try {
    return await invokeNative<number>('plugin:http|fetch', { method: request.method, url: request.url, headers, body });
  } catch (error) {
    throw new TypeError(String(error));
  }
}

export async function nativeFetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
  // The body of a long chat's request is megabytes.
  const large = typeof init?.body === 'string' && init.body.length > LARGE_BODY;
  if (large) await nextTask();
  const request = new Request(input, init);
  const { signal } = request;
  if (signal.aborted) throw abortError();
  listenOnce();
  const rid = await prepare(request, large);
  if (signal.aborted) {
    cancelNative(rid);
    throw abortError();
  }
  return new Promise<Response>((resolve, reject) => {
    let body: ReadableStreamDefaultController<Uint8Array> | undefined;
    let over = false;
    let unacknowledged = 0;
    const acknowledge = (step: number) => {
      if (over || unacknowledged < step || (body?.desiredSize ?? 0) <= 0) return;
      const bytes = unacknowledged;
      unacknowledged = 0;
      invokeNative('plugin:http|fetch_read_body', { rid, bytes }).catch(() => {
        // the request ended meanwhile
      });
    };
    const enqueue = (bytes: Uint8Array) => {
      if (!body) return;
      body.enqueue(bytes);
      unacknowledged += bytes.length;
      acknowledge(ACK_STEP);
    };
    const finish = () => {
      over = true;
      exchanges.delete(rid);
      signal.removeEventListener('abort', onAbort);
    };
    const fail = (error: unknown) => {
      if (over) return;
      finish();
      if (body) body.error(error);
      else reject(error);
    };
    const onAbort = () => {
      if (over) return;
      cancelNative(rid);
      fail(abortError());
    };
    const respond = (head: Extract<StreamEvent, { kind: 'head' }>) => {
      const stream = NULL_BODY_STATUSES.includes(head.status)
        ? null
        : new ReadableStream<Uint8Array>(
            {
              start: (controller) => {
                body = controller;
              },
              // The reader made room: what it took is acknowledged in the same steps, so a reader
              // that keeps up with a stream of small pieces does not answer each one.
              pull: () => acknowledge(ACK_STEP),
              cancel: () => {
                if (over) return;
                finish();
                cancelNative(rid);
              },
            },
            { highWaterMark: QUEUED_BYTES, size: (chunk) => chunk.byteLength },
          );
      try {
        const response = new Response(stream, { status: head.status, statusText: head.status_text, headers: head.headers });
        Object.defineProperty(response, 'url', { value: head.url });
        resolve(response);
      } catch (error) {
        body = undefined;
        cancelNative(rid);
        fail(new TypeError(`unusable response from ${head.url}: ${String(error)}`));
      }
    };
    exchanges.set(rid, (event) => {
      if (event.kind === 'head') respond(event);
      else if (event.kind === 'chunk') enqueue('text' in event ? encoder.encode(event.text) : base64ToBytes(event.data));
      else if (event.kind === 'error') fail(new TypeError(event.message));
      else {
        finish();
        body?.close();
      }
    });
    signal.addEventListener('abort', onAbort);
    invokeNative('plugin:http|fetch_send', { rid }).catch((error) => fail(new TypeError(String(error))));
  });
}
