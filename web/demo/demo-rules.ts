// What the demo allows and answers: pre-written replies in turn, refused
// account actions, and the in-page analytics log.

import { newId } from '../common/ids';
import type { Conversation } from '../storage/records';

export const DEMO_REPLIES = [
  "That's exactly the kind of turn Lumaro Quarn is built for — this reply is pre-scripted so the public demo never spends a real API key, but a full account gets a live model answering in your own voice, with its own memory of everything above.",
  "In your own workspace, this message would kick off a real generation from whichever model you've picked — including two heads running at once, so you're never stuck waiting on one reply before sending the next.",
  'Notice the 📖 note a few messages up — that\'s an artifact getting pulled in only when the story actually needed it, instead of resending your whole world bible every turn. Sign up and that scales to a project with hundreds of pages.',
] as const;

export const DEMO_PERMISSIONS = {
  canDeleteAccount: false,
  canChangeCredentials: false,
  canManageApiKeys: false,
  canManageOrg: false,
  canSyncCloud: false,
  canRunLiveGeneration: false,
  canDestructiveServerOps: false,
} as const;

export type DemoPermission = keyof typeof DEMO_PERMISSIONS;

export const DEMO_RESTRICTED_TEXT = 'This action is unavailable in the public demo. Create an account to use it.';

/** The chat with the user's message and the canned reply at `counter` appended. */
export function sendDemoMessage(chat: Conversation, text: string, counter: number, now: number): Conversation {
  return {
    ...chat,
    updatedAt: now,
    messages: [
      ...chat.messages,
      { id: newId(), role: 'user', content: text.trim() },
      {
        id: newId(),
        role: 'assistant',
        ...(chat.mode === 'dual' ? { head: 1 as const } : {}),
        model: chat.model || 'z-ai/glm-5.2',
        content: DEMO_REPLIES[counter % DEMO_REPLIES.length],
      },
    ],
  };
}

export function newDemoChat(now: number): Conversation {
  return { id: newId(), title: 'New demo chat', mode: 'single', messages: [], createdAt: now, updatedAt: now };
}

/** Writes an event to the console; nothing leaves the page. */
export function demoLog(event: string, properties: Record<string, unknown> = {}): void {
  try {
    console.info(`[analytics] ${event}`, properties);
  } catch {
    // logging is best effort
  }
}
