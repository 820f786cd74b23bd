import { useEffect, useRef, useState, type ReactNode } from 'react';
import HotkeyField from '../../chat/HotkeyField';
import ModelPicker from '../../chat/ModelPicker';
import ProviderKeyLibrary from '../../chat/ProviderKeyLibrary';
import { useProviderUsage } from '../../chat/KeyUsage';
import { readStoredKey } from '../../chat/model-calls';
import type { SavedProviderKey } from '../../providers/saved-keys';
import type { FetchLike } from '../../providers/transport';
import type { ProviderKeyField } from '../../models/usable-model';
import { DEFAULT_SETTINGS, type Settings } from '../../storage/settings';
import type { FrameStore } from '../../store/frame-store';
import { useFrame } from '../../store/use-frame';
import { pinHost } from '../../store/top-bar';
import { useLayerFocus } from '../../ui/focus';
import { applyDraft, saveRefusal } from './settings-draft';
import {
  INTERVIEW_SYSTEM,
  PROVIDER_CARDS,
  cardStatus,
  interviewModel,
  interviewPrompt,
  testModelKey,
  testOpenRouterKey,
  type InterviewAnswers,
  type ModelCall,
  type ProviderCard,
} from './provider-tests';

const CATEGORIES = ['General', 'Providers', 'Personalization', 'Input & shortcuts', 'Advanced', 'Account'] as const;
type Category = (typeof CATEGORIES)[number];

export interface SettingsDialogProps {
  store: FrameStore;
  /** The shared model call, used with the draft so unsaved keys are tested. */
  modelCall: ModelCall;
  openRouterFetch: () => Promise<FetchLike>;
  openExternal: (url: string) => void;
  /** The account summary and the account deletion section. */
  account: ReactNode;
  nativeShell: boolean;
}

export function SettingsDialog({ store, modelCall, openRouterFetch, openExternal, account, nativeShell }: SettingsDialogProps) {
  const state = useFrame(store);
  const [baseline, setBaseline] = useState<Settings>(state.settings);
  const [draft, setDraft] = useState<Settings>(state.settings);
  const [dirty, setDirty] = useState(false);
  const [saved, setSaved] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [asking, setAsking] = useState(false);
  const [category, setCategory] = useState<Category>(state.settingsForKeys ? 'Providers' : 'General');
  const [tests, setTests] = useState<Partial<Record<ProviderKeyField, { key: string; status: string }>>>({});
  const [testing, setTesting] = useState<ProviderKeyField | null>(null);

  // A clean draft follows every outside change.
  useEffect(() => {
    if (dirty) return;
    setDraft(state.settings);
    setBaseline(state.settings);
  }, [state.settings, dirty]);

  useEffect(() => store.set({ settingsDirty: dirty }), [store, dirty]);
  useEffect(() => () => store.set({ settingsDirty: false }), [store]);

  const edit = (change: Partial<Settings>) => {
    setDraft((d) => ({ ...d, ...change }));
    setDirty(true);
    setSaved(false);
  };

  const close = () => {
    if (saving) return;
    if (dirty) setAsking(true);
    else store.setSettingsOpen(false);
  };

  const dialogRef = useRef<HTMLDivElement>(null);
  // Opened from the account menu, the dialog hands the focus back to the account button.
  useLayerFocus(dialogRef, { modal: true, onEscape: close, fallback: () => document.querySelector<HTMLElement>('.account-pill') });

  async function save() {
    const refusal = saveRefusal(baseline, draft, store.isGenerating());
    if (refusal) {
      setError(refusal);
      return;
    }
    setSaving(true);
    setError(null);
    try {
      const next = await store.updateSettingsWith((current) => applyDraft(current, baseline, draft));
      setBaseline(next);
      setDraft(next);
      setDirty(false);
      setSaved(true);
    } catch {
      setError('Could not save settings. Your edits are still here.');
    } finally {
      setSaving(false);
    }
  }

  /** Saved at once; the draft and its baseline take the same values so a later save keeps them. */
  const savedKeys = (field: ProviderKeyField) => async (tokens: SavedProviderKey[], active: string | undefined, deletedId: string | undefined) => {
    const merge = (s: Settings): Settings => ({
      ...s,
      savedProviderKeys: tokens,
      ...(deletedId ? { deletedProviderTokenIds: [...(s.deletedProviderTokenIds ?? []), deletedId] } : {}),
      ...(active !== undefined ? { [field]: active } : {}),
    });
    await store.updateSettingsWith(merge);
    setDraft(merge);
    setBaseline(merge);
  };

  async function runTest(card: ProviderCard) {
    const key = String(draft[card.keyField] ?? '');
    setTesting(card.keyField);
    const status =
      card.keyField === 'openrouterApiKey' ? await testOpenRouterKey(await openRouterFetch(), key) : await testModelKey(modelCall, draft, card);
    setTests((t) => ({ ...t, [card.keyField]: { key, status } }));
    setTesting(null);
  }

  const check = (label: string, checked: boolean, onChange: (on: boolean) => void, note?: string) => (
    <label className="settings-check">
      <input type="checkbox" checked={checked} disabled={saving} onChange={(e) => onChange(e.target.checked)} />
      <span>{label}</span>
      {note && <small className="settings-note">{note}</small>}
    </label>
  );

  const content: Record<Category, ReactNode> = {
    General: (
      <>
        <div className="settings-field">
          <span>
            Default model <small>for new chats</small>
          </span>
          <ModelPicker
            overlay
            value={draft.model}
            onChange={(model) => edit({ model })}
            onMakeDefault={(model) => edit({ model })}
            liveModels={state.liveModels}
            fableArmed={draft.fableArmed}
            hasOrKey={draft.openrouterEnabled !== false && Boolean(draft.openrouterApiKey)}
            defaultModel={draft.model}
            favorites={draft.favoriteModels}
            onToggleFavorite={(id) =>
              edit({ favoriteModels: draft.favoriteModels.includes(id) ? draft.favoriteModels.filter((f) => f !== id) : [...draft.favoriteModels, id] })
            }
            orProviderSort={draft.orProviderSort}
            onChangeOrProviderSort={(orProviderSort) => edit({ orProviderSort })}
            pins={draft.orProviderPins}
            onPinProvider={(model, host) => {
              const next = pinHost(draft, model, host);
              edit({ orProviderPins: next.orProviderPins, orProviderPinsSoft: next.orProviderPinsSoft });
            }}
            disabled={saving}
          />
        </div>
        {check(
          'Automatic web search',
          draft.webSearch !== 'off',
          (on) => edit({ webSearch: on ? 'auto' : 'off' }),
          'Let the model search when needed. Searches add provider fees and may add token costs. Turn off to use only the conversation and the model’s knowledge.',
        )}
        {check(
          'Automatic chat titles',
          draft.autoChatTitles !== false,
          (on) => edit({ autoChatTitles: on }),
          'Quick Chats start with a summary of the opening question. Titles refresh after replies 10, 20, and so on, using the latest two messages. Each refresh uses a small API request. Manual names stay unchanged.',
        )}
      </>
    ),
    Providers: (
      <>
        <p className="settings-intro">Connect the providers you use. API keys sync with your account when signed in.</p>
        {PROVIDER_CARDS.map((card) => {
          const enabled = draft[card.enabledField] !== false;
          const key = String(draft[card.keyField] ?? '');
          return (
            <section key={card.name} className="provider-card" aria-label={card.name}>
              <div className="provider-head">
                <label className="settings-check">
                  <input type="checkbox" checked={enabled} disabled={saving} onChange={(e) => edit({ [card.enabledField]: e.target.checked })} />
                  <strong>{card.name}</strong>
                </label>
                <small className="settings-note">{card.hint}</small>
                <ProviderStatus field={card.keyField} enabled={enabled} keyText={key} result={tests[card.keyField]} />
                <button type="button" disabled={saving || testing !== null || !enabled || !key} onClick={() => void runTest(card)}>
                  {testing === card.keyField ? 'Checking…' : 'Test connection'}
                </button>
                <button type="button" onClick={() => openExternal(card.dashboard)}>
                  API dashboard ↗
                </button>
              </div>
              <ProviderKeyLibrary
                provider={card.keyField}
                providerName={card.name}
                value={key}
                tokens={draft.savedProviderKeys ?? []}
                onChange={savedKeys(card.keyField)}
                readStoredKey={readStoredKey}
              />
              {card.keyField === 'apiKey' &&
                check('Disable Venice default system prompts', draft.stripVeniceSystemPrompt, (on) => edit({ stripVeniceSystemPrompt: on }))}
            </section>
          );
        })}
        <p className="settings-note">
          OpenRouter verifies the key without generating a reply. Venice and Routeway send one short model request and may use a small amount of credit. Tests do not save your edits.
        </p>
        <p className="settings-note">When automatic web search is enabled, each chat uses its own provider’s search. No separate search service is needed.</p>
      </>
    ),
    Personalization: <Personalization draft={draft} edit={edit} saving={saving} modelCall={modelCall} />,
    'Input & shortcuts': (
      <>
        <p className="settings-note">
          Dictation shortcuts for entering text. Desktop shortcuts can work outside the app; browser support depends on focus and permissions.
        </p>
        <HotkeyField label="Dictation — hold to talk" hint="records while you hold it, stops when you let go" value={draft.dictateHoldKey} onChange={(dictateHoldKey) => edit({ dictateHoldKey })} />
        <HotkeyField label="Dictation — toggle on and off" hint="press once to start, again to stop — works while you are typing" value={draft.dictateHotkey} onChange={(dictateHotkey) => edit({ dictateHotkey })} />
      </>
    ),
    Advanced: (
      <>
        <h3>Model behavior</h3>
        <label className="settings-field">
          <span>Temperature ({draft.temperature.toFixed(2)})</span>
          <input type="range" min={0} max={1.5} step={0.05} value={draft.temperature} disabled={saving} onChange={(e) => edit({ temperature: Number(e.target.value) })} />
        </label>
        <p className="settings-note">Higher temperature adds variety; lower values favor consistency. Some models ignore this control.</p>
        <button type="button" disabled={saving} onClick={() => edit({ temperature: DEFAULT_SETTINGS.temperature })}>
          Reset temperature
        </button>
      </>
    ),
    Account: (
      <>
        <label className="settings-field">
          <span>
            Display name <small>shown in the account menu instead of your email</small>
          </span>
          <input placeholder="Your name" value={draft.displayName ?? ''} disabled={saving} onChange={(e) => edit({ displayName: e.target.value })} />
        </label>
        {nativeShell && (
          <label className="settings-field">
            <span>
              Local file location{' '}
              <small>where this device stores chats and documents on disk. Leave blank for the default — syncing does not depend on it.</small>
            </span>
            <input placeholder="Default app data folder" value={draft.chatsDir} disabled={saving} onChange={(e) => edit({ chatsDir: e.target.value })} />
          </label>
        )}
        {account}
      </>
    ),
  };

  return (
    <div
      className="overlay settings-overlay"
      onMouseDown={(e) => {
        // Only a press on the backdrop itself closes: pickers and menus the dialog opened may reach past its panel.
        if (e.target === e.currentTarget) close();
      }}
    >
      <div ref={dialogRef} className="settings-dialog" role="dialog" aria-modal="true" aria-label="Settings">
        <header className="settings-head">
          <h2>Settings</h2>
          <button type="button" className="primary" disabled={saving || !dirty} onClick={() => void save()}>
            {saving ? 'Saving…' : 'Save settings'}
          </button>
          {dirty ? <span className="settings-state">Unsaved changes</span> : saved && <span className="settings-state">Saved ✓</span>}
          <button type="button" className="settings-close" aria-label="Close settings" onClick={close}>
            ✕
          </button>
        </header>
        {error && (
          <p className="settings-error" role="alert">
            {error}
          </p>
        )}
        {asking && (
          <div className="settings-ask" role="alert">
            <span>Discard unsaved changes?</span>
            <button type="button" onClick={() => setAsking(false)}>
              Keep editing
            </button>
            <button type="button" className="danger" onClick={() => store.setSettingsOpen(false)}>
              Discard changes
            </button>
          </div>
        )}
        <div className="settings-body">
          <nav className="settings-nav" aria-label="Settings categories">
            {CATEGORIES.map((c) => (
              <button key={c} type="button" aria-current={c === category} className={c === category ? 'active' : ''} onClick={() => setCategory(c)}>
                {c}
              </button>
            ))}
          </nav>
          <div className="settings-content">{content[category]}</div>
        </div>
      </div>
    </div>
  );
}

/** The card's status, which counts a balance the provider gave for the key as a sign the key works. */
function ProviderStatus({ field, enabled, keyText, result }: {
  field: ProviderKeyField;
  enabled: boolean;
  keyText: string;
  result: { key: string; status: string } | undefined;
}) {
  const key = keyText.trim();
  const { usage, loading } = useProviderUsage(field, key, enabled && key !== '');
  return (
    <span className="provider-status" data-testid={`status-${field}`}>
      {cardStatus(enabled, keyText, result, loading ? undefined : usage)}
    </span>
  );
}

function Personalization({ draft, edit, saving, modelCall }: {
  draft: Settings;
  edit(change: Partial<Settings>): void;
  saving: boolean;
  modelCall: ModelCall;
}) {
  const [interview, setInterview] = useState(false);
  const [answers, setAnswers] = useState<InterviewAnswers>({ tone: '', avoid: '', boundaries: '', other: '' });
  const [note, setNote] = useState<string | null>(null);
  const [generating, setGenerating] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const model = interviewModel(draft);
  const hasSkill = Boolean(draft.userSkill?.trim());

  async function generate() {
    if (!model) return;
    setGenerating(true);
    setFailure(null);
    try {
      const reply = await modelCall(draft, {
        model,
        apiKey: '',
        temperature: 0.4,
        maxTokens: 512,
        thinkingLevel: 'low',
        webSearch: 'off',
        messages: [
          { role: 'system', content: INTERVIEW_SYSTEM },
          { role: 'user', content: interviewPrompt(answers) },
        ],
      });
      setNote(reply.trim());
    } catch (e) {
      setFailure(e instanceof Error ? e.message : String(e));
    } finally {
      setGenerating(false);
    }
  }

  const finish = (change: Partial<Settings>) => {
    edit(change);
    setInterview(false);
    setNote(null);
  };

  const questions: [keyof InterviewAnswers, string, string][] = [
    ['tone', 'Writing style / tone', 'e.g. terse and direct, or lush and descriptive…'],
    ['avoid', 'Always avoid', 'e.g. no emoji, no summarizing at the end of every reply…'],
    ['boundaries', 'Content boundaries', 'anything off-limits, or specifically wanted (e.g. uncensored)…'],
    ['other', 'Anything else worth knowing', 'how you like to work together, in general…'],
  ];

  return (
    <>
      <p className="settings-intro">Two account-wide notes sent in every chat, each independently toggleable without losing the text underneath.</p>
      <div className="settings-field">
        <span>
          How the assistant should respond <small>custom system instructions</small>
          <label className="settings-check inline">
            <input type="checkbox" checked={draft.systemPromptOn !== false} disabled={saving} onChange={(e) => edit({ systemPromptOn: e.target.checked })} /> on
          </label>
        </span>
        <textarea rows={3} placeholder="e.g. You are a sharp, candid writing partner who remembers the whole story." value={draft.systemPrompt} disabled={saving} onChange={(e) => edit({ systemPrompt: e.target.value })} />
      </div>
      <div className="settings-field">
        <span>
          What it should know about you <small>preferences shared across chats</small>
          {hasSkill && (
            <label className="settings-check inline">
              <input type="checkbox" checked={draft.userSkillOn !== false} disabled={saving} onChange={(e) => edit({ userSkillOn: e.target.checked })} /> on
            </label>
          )}
        </span>
        <textarea rows={4} placeholder="Your preferences, background, or working style…" value={draft.userSkill ?? ''} disabled={saving} onChange={(e) => edit({ userSkill: e.target.value })} />
      </div>
      {!interview ? (
        <button type="button" className="link-button" onClick={() => setInterview(true)}>
          {hasSkill ? 'Redo the interview' : 'Run the interview'}
        </button>
      ) : (
        <section className="interview-card">
          <h3>Tell it how you like to work</h3>
          <p className="settings-note">Optional: generating a note uses a small API request. You can also type your preferences directly above.</p>
          {!model && <p className="settings-note">Connect a provider to generate a note.</p>}
          {note === null ? (
            <>
              <p className="settings-note">A few quick questions, turned into the note above. Answer what you like, skip the rest.</p>
              {questions.map(([field, label, placeholder]) => (
                <label key={field} className="settings-field">
                  <span>{label}</span>
                  <textarea rows={2} placeholder={placeholder} value={answers[field]} onChange={(e) => setAnswers((a) => ({ ...a, [field]: e.target.value }))} />
                </label>
              ))}
              {failure && <p className="settings-error">{failure}</p>}
              <div className="actions">
                <button type="button" className="primary" disabled={generating || !model || !interviewPrompt(answers)} onClick={() => void generate()}>
                  {generating ? 'Generating…' : 'Generate my note'}
                </button>
                <button type="button" onClick={() => finish({ userSkillPrompted: true })}>
                  Skip for now
                </button>
                {draft.userSkillPrompted && (
                  <button type="button" onClick={() => setInterview(false)}>
                    Cancel
                  </button>
                )}
              </div>
            </>
          ) : (
            <>
              <label className="settings-field">
                <span>
                  Generated note <small>edit freely before saving</small>
                </span>
                <textarea rows={4} value={note} onChange={(e) => setNote(e.target.value)} />
              </label>
              {failure && <p className="settings-error">{failure}</p>}
              <div className="actions">
                <button type="button" className="primary" onClick={() => finish({ userSkill: note.trim(), userSkillOn: true, userSkillPrompted: true })}>
                  Use this note
                </button>
                <button type="button" disabled={generating} onClick={() => void generate()}>
                  {generating ? 'Regenerating…' : 'Regenerate'}
                </button>
                <button type="button" onClick={() => finish({ userSkillPrompted: true })}>
                  Skip for now
                </button>
              </div>
            </>
          )}
        </section>
      )}
    </>
  );
}
