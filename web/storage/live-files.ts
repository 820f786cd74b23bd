// live.json and command.json in the data folder; both exist only under the shell.

import type { FileSystem } from '../platform/fs';
import { json2 } from './file-store';
import type { InboxCommand } from './inbox';
import type { LiveSnapshot } from './live-snapshot';
import { isPlainObject } from './records';
import { joinPath } from './paths';

export function liveFilePath(dataDir: string): string {
  return joinPath(dataDir, 'live.json');
}

export function commandFilePath(dataDir: string): string {
  return joinPath(dataDir, 'command.json');
}

export type LiveRead =
  | { ok: true; snapshot: unknown }
  | { ok: false; reason: 'browser' | 'absent' }
  | { ok: false; reason: 'unreadable'; detail: string };

/** One read of the inbox: no file, a command (null when the file parses to no object), or a file that cannot be used yet. */
export type InboxRead = { state: 'absent' } | { state: 'parsed'; command: InboxCommand | null } | { state: 'unreadable' };

export interface LiveFilesEnv {
  native: boolean;
  fs: FileSystem;
  dataDir: () => Promise<string>;
  ensureDir: (dir: string) => Promise<void>;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function createLiveFiles(env: LiveFilesEnv) {
  let pending: LiveSnapshot | undefined;
  let looping: Promise<void> | undefined;
  let stopped = false;

  async function writeLoop(): Promise<void> {
    const dir = await env.dataDir();
    await env.ensureDir(dir);
    while (pending) {
      const next = pending;
      pending = undefined;
      await env.fs.writeTextFile(liveFilePath(dir), json2(next));
    }
  }

  /**
   * Hands over a snapshot; at most one write is in flight and the file ends
   * with the newest one handed over. Never fails: the snapshot is diagnostics.
   */
  function writeLive(snapshot: LiveSnapshot): void {
    if (!env.native || stopped) return;
    pending = snapshot;
    if (looping) return;
    looping = writeLoop().then(
      () => {
        looping = undefined;
        // One handed over between the loop's last check and here.
        if (pending) writeLive(pending);
      },
      () => {
        looping = undefined;
      },
    );
  }

  /**
   * No snapshot is written any more in this document, and the one in flight
   * has landed: clearing the device removes the file after this.
   */
  async function stopLive(): Promise<void> {
    stopped = true;
    pending = undefined;
    await looping;
  }

  async function readLive(): Promise<LiveRead> {
    if (!env.native) return { ok: false, reason: 'browser' };
    try {
      const path = liveFilePath(await env.dataDir());
      if (!(await env.fs.exists(path))) return { ok: false, reason: 'absent' };
      return { ok: true, snapshot: JSON.parse(await env.fs.readTextFile(path)) };
    } catch (e) {
      return { ok: false, reason: 'unreadable', detail: errorText(e).slice(0, 200) };
    }
  }

  /** The inbox as it is now; a file still being written reads as unreadable, and the next poll reads it again. */
  async function readInbox(): Promise<InboxRead> {
    if (!env.native) return { state: 'absent' };
    try {
      const path = commandFilePath(await env.dataDir());
      if (!(await env.fs.exists(path))) return { state: 'absent' };
      const value: unknown = JSON.parse(await env.fs.readTextFile(path));
      return { state: 'parsed', command: isPlainObject(value) ? (value as InboxCommand) : null };
    } catch {
      return { state: 'unreadable' };
    }
  }

  /** The inbox's command; null without one, and for a file still being written. */
  async function readCommand(): Promise<InboxCommand | null> {
    const read = await readInbox();
    return read.state === 'parsed' ? read.command : null;
  }

  async function liveFile(): Promise<string> {
    return liveFilePath(await env.dataDir());
  }

  return { liveFile, writeLive, stopLive, readLive, readInbox, readCommand };
}
