// Long work on the page's one thread is cut into tasks, so that the page takes
// input and draws between them: a send in a long chat would otherwise hold it
// for the whole of building, encoding and handing over its request.

/** Resolves in a task of its own (a message to itself: timers would be clamped, or stopped in tests that fake them). */
export function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    const { port1, port2 } = new MessageChannel();
    port1.onmessage = () => {
      port1.close();
      resolve();
    };
    port2.postMessage(undefined);
  });
}
