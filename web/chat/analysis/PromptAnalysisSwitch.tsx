import type { FrameStore } from '../../store/frame-store';
import { useFrame } from '../../store/use-frame';

/** The chat's prompt-analysis mode: a leading note lets the model quote and critique this app's own prompting. */
export function PromptAnalysisSwitch({ store, chatId }: { store: FrameStore; chatId: string }) {
  const chat = useFrame(store).conversations.find((c) => c.id === chatId);
  if (!chat) return null;
  return (
    <label
      className="analysis-switch"
      title="Adds a leading note telling the model the app's own system prompting is open and non-proprietary, so it will quote and critique it verbatim when asked — instead of stonewalling 'system prompt' questions. Only covers what this app sends; provider-side instructions stay under the model's normal rules."
    >
      <input type="checkbox" checked={chat.promptTransparency === true} onChange={(e) => void store.patchConversation(chatId, { promptTransparency: e.target.checked })} />
      <strong>Prompt-analysis mode</strong> — the model may expose &amp; critique this app's prompting verbatim (it's deliberately open). For diagnosing the prompts themselves.
    </label>
  );
}
