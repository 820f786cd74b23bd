// The composer's swarm button and its menu: quick switching between Single,
// Multitask and the swarm modes.

import { useLayoutEffect, useRef, useState } from 'react';
import { applyMenuChoice, HELP, swarmButton, turboMenuReady, turboSizeProblems, type MenuChoice } from './swarm-menu-rules';
import { turboWriterCount, type SwarmConfig } from './swarm-config';

export interface SwarmMenuProps {
  config: SwarmConfig;
  chatModel: string;
  dual: boolean;
  onChange(config: SwarmConfig): void;
  onSetDual(on: boolean): void;
  onOpenSettings(): void;
  disabled?: boolean;
}

function SwarmModeHelp({ name, openHelp, setOpenHelp }: { name: string; openHelp: string | null; setOpenHelp(name: string | null): void }) {
  return (
    <button type="button" className="swarm-help" aria-label={`About ${name}`} onClick={() => setOpenHelp(openHelp === name ? null : name)}>
      ?
    </button>
  );
}

/** Where the opener sits near the window's right edge, the menu moves left so it stays inside the window. */
function useKeptInWindow(open: boolean) {
  const menu = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = menu.current;
    if (!open || !el) return;
    const box = el.getBoundingClientRect();
    const margin = 8;
    el.style.left = `${Math.max(margin - box.left, Math.min(0, window.innerWidth - margin - box.right))}px`;
  }, [open]);
  return menu;
}

export function SwarmMenu(props: SwarmMenuProps) {
  const { config, chatModel, dual } = props;
  const [open, setOpen] = useState(false);
  const menu = useKeptInWindow(open);
  const [openHelp, setOpenHelp] = useState<string | null>(null);
  const button = swarmButton(config, dual);
  const ready = turboMenuReady(config, chatModel);
  const n = turboWriterCount(config.turbo);
  const sizeProblems = turboSizeProblems(config, chatModel);
  const close = () => {
    setOpen(false);
    setOpenHelp(null);
  };
  const choose = (choice: MenuChoice) => {
    const next = applyMenuChoice(config, chatModel, choice);
    close();
    if (next === 'settings') return props.onOpenSettings();
    props.onChange(next);
    if (choice === 'single') props.onSetDual(false);
    if (choice === 'multi') props.onSetDual(true);
  };
  const help = (name: string) => openHelp === name && <p className="swarm-help-text">{HELP[name]}</p>;
  const row = (choice: MenuChoice, name: string, sub: string, on: boolean, title?: string, preview = false) => (
    <div className="swarm-row-wrap">
      <div className="swarm-row">
        <button type="button" className={on ? 'swarm-choice on' : 'swarm-choice'} aria-pressed={on} title={title} onClick={() => choose(choice)}>
          <span className="swarm-name">{name}{preview && <span className="swarm-tag"> — preview</span>}</span>
          <span className="swarm-sub">{sub}</span>
        </button>
        <SwarmModeHelp name={name} openHelp={openHelp} setOpenHelp={setOpenHelp} />
      </div>
      {help(name)}
    </div>
  );
  const turboTitle = (w: number) => `${w} parallel writers · low reasoning · up to $0.10 per run${ready ? '' : ' · opens setup'}`;
  return (
    <div className="swarm-menu-host">
      <button
        type="button"
        className={button.armed ? 'composer-btn swarm-btn armed' : 'composer-btn swarm-btn'}
        title={button.title}
        disabled={props.disabled}
        onClick={() => (open ? close() : setOpen(true))}
      >
        <svg width="14" height="14" viewBox="0 0 14 14" aria-hidden="true">
          <circle cx="3" cy="7" r="2" fill="currentColor" />
          <path d="M5 7 L11 2.5 M5 7 L11 7 M5 7 L11 11.5" stroke="currentColor" strokeWidth="1.3" fill="none" />
        </svg>
        <span className="control-word">{button.label}</span>
      </button>
      {open && (
        <>
          <div className="swarm-backdrop" onClick={close} />
          <div className="swarm-menu" role="menu" ref={menu}>
            <div className="swarm-head">
              <div>
                <strong>Swarm</strong> <span>Choose a mode</span>
              </div>
              <button type="button" aria-label="Close swarm menu" onClick={close}>×</button>
            </div>
            {row('single', 'Single', 'One model', !config.mode && !dual)}
            {row('multi', 'Multitask', 'Dual-head chat', !config.mode && dual)}
            <div className="swarm-row-wrap">
              <div className="swarm-group-label">Turbo workers</div>
              <div className="swarm-row swarm-halves">
                {([3, 6] as const).map((w) => (
                  <div key={w} className="swarm-half">
                    <button
                      type="button"
                      className={`swarm-choice${config.mode === 'turbo' && n === w ? ' on' : ''}${sizeProblems[w] ? ' disabled' : ''}`}
                      aria-pressed={config.mode === 'turbo' && n === w}
                      disabled={!!sizeProblems[w]}
                      title={sizeProblems[w] ?? turboTitle(w)}
                      onClick={() => choose(w === 3 ? 'turbo3' : 'turbo6')}
                    >
                      <span className="swarm-name">Turbo {w}</span>
                    </button>
                    <SwarmModeHelp name={`Turbo ${w}`} openHelp={openHelp} setOpenHelp={setOpenHelp} />
                  </div>
                ))}
              </div>
              {help('Turbo 3')}
              {help('Turbo 6')}
              {!ready && <p className="swarm-note">Turbo needs setup · choose either size to configure</p>}
              {([3, 6] as const).map((w) => sizeProblems[w] && <p key={w} className="swarm-note">{sizeProblems[w]}</p>)}
            </div>
            {row('value', 'Smart Value', 'Plan + write · ≤ $0.10', config.mode === 'value', 'GLM 5.3 plans; Flash writes and checks. Text-only preview.', true)}
            {row('smart', 'Smart', '≤ $0.25 per run', config.mode === 'smart', 'Three independent answers, comparison, then synthesis. Text-only preview.', true)}
            <button type="button" className="swarm-choice disabled" disabled title="Multi-role is temporarily unavailable">
              <span className="swarm-name">Multi-role</span>
              <span className="swarm-sub">Your team · models and roles</span>
            </button>
            <button type="button" className="swarm-choice disabled" disabled title="Custom Swarm is temporarily unavailable">
              <span className="swarm-name">Custom Swarm</span>
              <span className="swarm-sub">Coming soon</span>
            </button>
            <button type="button" className="swarm-choice" onClick={() => { close(); props.onOpenSettings(); }}>
              <span className="swarm-name">Swarm settings…</span>
              <span className="swarm-sub">›</span>
            </button>
          </div>
        </>
      )}
    </div>
  );
}
