import type { FrameStore } from '../store/frame-store';
import { CONSOLIDATING_TEXT, CONVERTING_TEXT, type Codex } from '../chat/artifacts/codex';
import { artifactsOf } from '../storage/artifact-rules';
import type { Compaction } from '../chat/sizing/compaction';
import { COMPACTING_TEXT } from '../chat/sizing/compaction';
import type { Conversation } from '../storage/records';
import type { Settings } from '../storage/settings';
import { Check, NumberInput } from './fields';

const RAW_OFF_TIP =
  "Diagnosis view. Adds a 🧪 raw dump above every reply (all stats, the thinking, any superseded pass, and the exact text off the wire), renders replies unparsed, and stops <artifact>/<codex> tags being hidden while streaming. Display only — generation and what gets saved are identical whether this is on or off, so it's safe to flip mid-chat.";
const RAW_ON_TIP =
  'RAW MODE IS ON — each reply shows a 🧪 raw dump of everything recorded for that turn, plus the verbatim wire text. Click to go back to normal rendering; nothing is lost either way.';
const COMPACT_TIP =
  "Summarize older turns into a recap that's sent in their place, shrinking context & cost. Pinned messages and artifacts are never touched. (Or type /compact keep 10/2)";
const CLEAN_TIP =
  'Compact once, cleanly: replies that got stuck repeating a phrase are cut down before summarising, and the recap keeps more detail than a normal compact. For a chat that has had loops. (Or type /compact clean)';
const KEEP_TIP =
  "Protect the most recent messages from Compact, counted separately per role: Replies = the model's answers, Users = your own messages. They're independent, so 10 / 2 keeps the last ten replies but only the last two of your messages — the rest fold into the summary. 0 / 0 compacts everything eligible.";
const CONVERT_TIP =
  'Turn the older turns into a reusable artifact: durable worldbuilding → the codex (sent every turn); the plot recap → the summary (chat context, editable/strippable). Then drops those turns. Keeps plot out of locked canon. Honors the Keep fields above. (Or type /compile keep 10/2)';
const CONSOLIDATE_TIP =
  'Rewrite the codex into one clean document: fold the appended deltas into their sections, apply corrections, and drop redundancy. No turns are touched.';
const SUBTEXT_ON_TIP =
  "On: a proposed 🕯 subtext block arrives expanded, with Keep hidden / No, it's public. Off: the model's call stands and the block is concealed without asking.";
const SUBTEXT_OFF_TIP =
  "Off: the model's call stands and the block is concealed without asking. On: a proposed 🕯 block arrives expanded, with Keep hidden / No, it's public.";
const CONTRACT_TIP =
  'Sends a rule table the model resolves per request to pick a length and shape, declaring what it chose. Measured on GLM 5.2: 68/68 correct rule resolution, 11–828 word dynamic range, 4% false-ask rate. Not a cap — `full` is unbounded and an explicit length you ask for always wins.';
const MINIMAL_TIP =
  'TESTING TOGGLE. Sends the model nothing this app wrote — no artifacts, no copy-field rule, no subtext, output contract, voice, support, scope or knowledge intros. Your OWN notes still go (system prompt, account skill, chat segments), as do real web-search results. Measured: a fresh chat with a one-line question costs 2,469 input tokens of scaffolding; this removes nearly all of it. Features that rely on those notes stop working while it is on, silently — artifacts will not be created. Use it to compare models or to see a reply without the app\'s influence, not as an everyday mode.';

interface Props {
  store: FrameStore;
  chat: Conversation | undefined;
  settings: Settings;
  compaction: Compaction | undefined;
  codex: Codex | undefined;
  generating: boolean;
}

/** Whether a compaction step may start: none runs, the chat is idle and has something to fold. */
export const compactBlocked = (p: Pick<Props, 'chat' | 'compaction' | 'generating'>) =>
  !p.chat || !p.compaction || p.compaction.busy() !== null || p.generating || p.chat.messages.length < 2;

export function ControlActions({ store, chat, settings: s, compaction, codex, generating }: Props) {
  const set = <K extends keyof Settings>(key: K, value: Settings[K]) => void store.setSetting(key, value);
  const blocked = compactBlocked({ chat, compaction, generating });
  const busy = compaction?.busy();
  const keep = { ai: s.keepLastAi, user: s.keepLastUser };
  const compact = (clean: boolean) => chat && void compaction?.compactChat(chat.id, { keep, clean });
  const compiled = artifactsOf(chat?.artifacts).some((a) => a.compiled);
  return (
    <>
      <section className="cc-section cc-actions">
        <button type="button" className={`cc-raw${s.rawMode ? ' on' : ''}`} title={s.rawMode ? RAW_ON_TIP : RAW_OFF_TIP} aria-pressed={s.rawMode} onClick={() => set('rawMode', !s.rawMode)}>
          <span aria-hidden="true">{s.rawMode ? '◼' : '◻'}</span> {s.rawMode ? 'Raw mode ON — showing everything' : 'Raw mode'}
        </button>
        <div className="cc-buttons">
          <button type="button" title={COMPACT_TIP} disabled={blocked} onClick={() => compact(false)}>
            {busy === COMPACTING_TEXT ? '⌁ Compacting…' : '⌁ Compact'}
          </button>
          <button type="button" title={CLEAN_TIP} disabled={blocked} onClick={() => compact(true)}>
            ⌁ Clean compact
          </button>
        </div>
        <div className="cc-keep" title={KEEP_TIP}>
          <span>Keep</span>
          <label title="How many of the most recent AI replies stay out of compaction">
            Replies <NumberInput field="keepLastAi" label="Replies" min={0} max={999} value={s.keepLastAi} onStore={(v) => set('keepLastAi', v)} />
          </label>
          <label title="How many of your own most recent messages stay out of compaction">
            Users <NumberInput field="keepLastUser" label="Users" min={0} max={999} value={s.keepLastUser} onStore={(v) => set('keepLastUser', v)} />
          </label>
          <button
            type="button"
            title="Reset keep to zero."
            disabled={s.keepLastAi === 0 && s.keepLastUser === 0}
            onClick={() => void store.updateSettingsWith((x) => ({ ...x, keepLastAi: 0, keepLastUser: 0 }))}
          >
            Reset to 0
          </button>
        </div>
        {codex && (
          <div className="cc-buttons">
            <button type="button" title={CONVERT_TIP} disabled={blocked} onClick={() => chat && void codex.compileCodex(chat.id, keep)}>
              {busy === CONVERTING_TEXT ? '⤵ Converting…' : '⤵ Convert chat to artifact'}
            </button>
            {compiled && (
              <button type="button" title={CONSOLIDATE_TIP} disabled={!!busy || generating} onClick={() => chat && void codex.consolidateCodex(chat.id)}>
                {busy === CONSOLIDATING_TEXT ? '✦ Consolidating…' : '✦ Consolidate'}
              </button>
            )}
          </div>
        )}
      </section>
      <section className="cc-section cc-switches">
        <Check label="Ask before hiding subtext" title={s.subtextAsk ? SUBTEXT_ON_TIP : SUBTEXT_OFF_TIP} checked={s.subtextAsk} onChange={(v) => set('subtextAsk', v)} />
        <label className="cc-check">
          <input type="checkbox" checked={s.contextWarnEnabled} onChange={(e) => set('contextWarnEnabled', e.target.checked)} />
          Warn before sending at{' '}
          <NumberInput
            field="contextWarnPct"
            label="Warning percentage"
            title="Percent of the model's context window used"
            min={10}
            max={95}
            disabled={!s.contextWarnEnabled}
            value={s.contextWarnPct}
            onStore={(v) => set('contextWarnPct', v)}
          />
          % context
        </label>
        <Check label="Output contract — model sizes each reply, or asks you" title={CONTRACT_TIP} checked={s.outputContract} onChange={(v) => set('outputContract', v)} />
        <Check label="Minimal system prompt — ⚠ testing only; drops artifacts and other features" title={MINIMAL_TIP} checked={s.minimalPrompt} onChange={(v) => set('minimalPrompt', v)} />
      </section>
    </>
  );
}
