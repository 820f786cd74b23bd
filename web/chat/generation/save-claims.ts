// While saving needs the 📄 Document flag, a reply that claims a save it never
// made is corrected in place, and a request to save on an unarmed message gets
// a hint on how to arm it.

export const ARMED_NO_TAG = '📄 was armed but the model never emitted an artifact tag, so nothing was written.';
export const UNARMED_CLAIM = 'Saving is off for this message. Arm 📄 Document (or type /doc) and ask again to actually save it.';
export const ARM_HINT = '> 💡 **Saving is off for this message.** Arm 📄 Document (or type /doc) and ask again to save it.';

const CLAIM = /\b(?:saved|i['’]ve saved|i have saved|stored|added it to your library|added it to your artifacts)\b/i;
const ASKS_TO_SAVE = /\b(?:save|saving|keep|store|stash|archive|hold on to|add (?:it|this) to (?:my|the) (?:library|artifacts|codex)|artifact|codex entry)\b/i;

export interface SaveClaimInput {
  /** The Document flag of the message answered. */
  armed: boolean;
  /** The reply wrote something (a tag or a tool save). */
  wrote: boolean;
  /** The message the reply answers. */
  question: string;
}

/** The reply as stored, and the event to log when it was changed. */
export function correctSaveClaims(reply: string, { armed, wrote, question }: SaveClaimInput): { content: string; event?: { type: string; detail: string } } {
  if (wrote) return { content: reply };
  if (reply.includes('📎') || CLAIM.test(reply)) {
    const stripped = reply.replace(/📎[^\n]*/g, '').trimEnd();
    return {
      content: `${stripped}\n\n> ⚠ **Nothing was saved.** ${armed ? ARMED_NO_TAG : UNARMED_CLAIM}`,
      event: { type: 'artifact_false_claim', detail: armed ? 'armed, no tag emitted' : 'unarmed save claim corrected' },
    };
  }
  if (!armed && ASKS_TO_SAVE.test(question)) return { content: `${reply}\n\n${ARM_HINT}`, event: { type: 'artifact_arm_hint', detail: 'save asked while unarmed' } };
  return { content: reply };
}
