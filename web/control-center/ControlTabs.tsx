import { useRef, type ReactNode } from 'react';
import type { FrameStore } from '../store/frame-store';
import { pinHost } from '../store/top-bar';
import ModelPicker from '../chat/ModelPicker';
import { THINKING_LEVELS, levelDisabled, thinkingSupport } from '../chat/composer/thinking-rules';
import type { LiveModel } from '../models/catalogue';
import type { Settings } from '../storage/settings';
import { Check } from './fields';
import { CONTROL_TABS, tabScroll, type ControlTab } from './tabs';

/** The tab row and the selected tab's body; a switch keeps the row where it was on screen. */
export function ControlTabs({ store, tab, bodies }: { store: FrameStore; tab: ControlTab; bodies: Record<ControlTab, () => ReactNode> }) {
  const row = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLDivElement>(null);

  function select(next: ControlTab): void {
    const before = row.current?.getBoundingClientRect().top;
    store.setControlTab(next);
    requestAnimationFrame(() => {
      const scroller = row.current?.closest('.side-panel-body');
      if (before === undefined || !row.current || !body.current || !scroller) return;
      const view = scroller.getBoundingClientRect();
      const step = tabScroll(before, row.current.getBoundingClientRect().top, body.current.getBoundingClientRect().top, view);
      scroller.scrollTop += step.shift;
      if (step.reveal) {
        const reduced = window.matchMedia?.('(prefers-reduced-motion: reduce)').matches;
        body.current.scrollIntoView({ block: 'nearest', behavior: reduced ? 'auto' : 'smooth' });
      }
    });
  }

  return (
    <>
      <div className="cc-tab-row" role="tablist" ref={row}>
        {CONTROL_TABS.map((t) => (
          <button key={t.key} type="button" role="tab" aria-selected={t.key === tab} className={t.key === tab ? 'selected' : undefined} title={t.tip} onClick={() => select(t.key)}>
            {t.icon} {t.label}
          </button>
        ))}
      </div>
      <div className="cc-tab-body" role="tabpanel" ref={body}>
        {bodies[tab]()}
      </div>
    </>
  );
}

const code = (id: string) => <code>{id || 'default'}</code>;

export function ModelsTab({ store, settings: s, chatModel, liveModels }: { store: FrameStore; settings: Settings; chatModel: string; liveModels: LiveModel[] }) {
  const common = {
    liveModels,
    fableArmed: s.fableArmed,
    hasOrKey: s.openrouterEnabled !== false && Boolean(s.openrouterApiKey),
    favorites: s.favoriteModels,
    onToggleFavorite: (id: string) =>
      void store.updateSettingsWith((x) => ({ ...x, favoriteModels: x.favoriteModels.includes(id) ? x.favoriteModels.filter((f) => f !== id) : [...x.favoriteModels, id] })),
    orProviderSort: s.orProviderSort,
    onChangeOrProviderSort: (v: string) => void store.setSetting('orProviderSort', v),
  };
  return (
    <div className="cc-models">
      <h4>Compaction model</h4>
      <p className="cc-hint">
        Model used for Compact / Compile / Consolidate. Compaction only produces a factual digest — it never contributes voice or style to the live chat — so a cheaper/faster model can safely compact any chat's context, regardless of which model is roleplaying it.
      </p>
      <ModelPicker
        {...common}
        value={s.compactModel || chatModel}
        onChange={(id) => void store.setSetting('compactModel', id)}
        pins={s.orProviderPins}
        onPinProvider={(modelId, host) => void store.updateSettingsWith((x) => pinHost(x, modelId, host))}
      />
      {s.compactModel && (
        <button type="button" title="Clear the compaction-model override and fall back to each chat's own model" onClick={() => void store.setSetting('compactModel', '')}>
          Use chat model instead
        </button>
      )}
      <h4>Librarian model</h4>
      <p className="cc-hint">used for its model-backed tasks (Merge now / auto-merge) — a cheap task model is ideal; all the intelligence stays with the chat model</p>
      <ModelPicker {...common} value={s.librarianModel || chatModel} onChange={(id) => void store.setSetting('librarianModel', id)} />
      {s.librarianModel && (
        <button type="button" title="Clear the librarian-model override and fall back to each chat's own model" onClick={() => void store.setSetting('librarianModel', '')}>
          Use chat model instead
        </button>
      )}
      <p className="cc-hint">
        Fixed defaults, no picker yet: embeddings {code(s.embeddingModel)}, voice {code(s.voiceModel)} / transcription {code(s.voiceSttModel)}, image editing {code(s.imageEditModel)}. The Duzizuz's draft model is on the Settings screen.
      </p>
    </div>
  );
}

export function BehaviorTab({ store, settings: s, chatModel, live }: { store: FrameStore; settings: Settings; chatModel: string; live: LiveModel | undefined }) {
  const support = thinkingSupport(chatModel, live);
  const level = THINKING_LEVELS.find((l) => l.id === s.thinkingLevel)?.id ?? 'medium';
  return (
    <div className="cc-behavior">
      <label className="cc-field" title="How hard reasoning models think before answering. Each chat can override this from the 🧠 button in the composer.">
        Thinking level
        <select value={level} onChange={(e) => void store.setSetting('thinkingLevel', e.target.value)}>
          {THINKING_LEVELS.map((l) => (
            <option key={l.id} value={l.id} disabled={levelDisabled(l.id, support)}>
              {l.label} — {l.description}
            </option>
          ))}
        </select>
      </label>
      <p className="cc-hint">default for new chats — override per-chat via 🧠 in the composer</p>
      <Check label="🎙 Speech-to-text guard" checked={s.sttGuard} onChange={(v) => void store.setSetting('sttGuard', v)} />
      <p className="cc-hint">
        Tells the AI you're dictating, so it catches words that don't fit the context (likely mis-hearings) and double-checks them instead of running with a wrong word.
      </p>
      <Check label="Show the Continue button in the composer" checked={s.showContinueButton} onChange={(v) => void store.setSetting('showContinueButton', v)} />
      <p className="cc-hint">Writes the next part with no typed prompt — only useful for certain writing flows, so it's off by default to keep the composer clean.</p>
    </div>
  );
}

