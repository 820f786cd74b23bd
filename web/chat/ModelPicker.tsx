// The one control through which a model is chosen. It calls only its callbacks
// and the host-statistics helpers; it never changes settings itself.

import { useCallback, useEffect, useId, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from 'react';
import {
  PROVIDER_NAMES,
  catalogHostOf,
  findCatalogModel,
  isOpenRouterModel,
  isSelectableModel,
  liveModelLabel,
  providerOfModel,
  type CatalogModel,
  type LiveModel,
  type ProviderId,
} from '../models/catalogue';
import { OPENROUTER_CATALOG_IDS, applyHostPreset, cancelHostPreset, getHostStats, type HostPreset, type HostStat } from '../providers/host-stats';
import { discountPercent, formatContextSize, formatDiscount, formatPricePerMillion, formatUsd } from '../models/model-format';
import {
  MIN_CONTEXT_CHOICES,
  NO_FILTERS,
  activeFilterCount,
  hiddenHostsText,
  hostCells,
  hostTable,
  nextHostSort,
  noMatchText,
  pickerRows,
  pinnedHostOf,
  releasedText,
  rowAvailability,
  speedCell,
  statsAgeText,
  type HostSort,
  type HostSortField,
  type PickerFilters,
  type PickerRow,
  type PriceKind,
} from './picker-rows';
import { PUBLIC_MODEL_LISTS } from '../providers/provider-hosts';
import './model-picker.css';
import { useSecondClock } from '../ui/second-clock';
import { fieldFocusCovers, movedIndex, useLayerFocus } from '../ui/focus';

export interface ModelPickerProps {
  value: string;
  onChange: (modelId: string) => void;
  liveModels: LiveModel[];
  fableArmed?: boolean;
  hasOrKey?: boolean;
  disabled?: boolean;
  disabledTitle?: string;
  onLeaveForChat?: () => void;
  overlay?: boolean;
  defaultModel?: string;
  onMakeDefault?: (modelId: string) => void;
  favorites?: string[];
  onToggleFavorite?: (modelId: string) => void;
  orProviderSort?: string;
  onChangeOrProviderSort?: (preference: string) => void;
  pins?: Record<string, string>;
  onPinProvider?: (modelId: string, host: string | undefined) => void;
}

type StatsState = 'loading' | 'error' | HostStat[];
const PROVIDERS: ProviderId[] = ['openrouter', 'venice', 'routeway'];
const PRESETS: { label: string; value: string }[] = [
  { label: 'Default', value: 'default' },
  { label: 'Cheapest', value: 'price' },
  { label: 'Fastest', value: 'throughput' },
  { label: 'Custom', value: 'custom' },
];

const providerBadge = (id: string) => <span className="mp-badge mp-provider">{PROVIDER_NAMES[providerOfModel(id)]}</span>;

export default function ModelPicker(props: ModelPickerProps) {
  const { value, liveModels, favorites = [], onPinProvider } = props;
  const [open, setOpen] = useState(false);
  const [explainOpen, setExplainOpen] = useState(false);
  const [advanced, setAdvanced] = useState(false);
  const [filters, setFilters] = useState<PickerFilters>(NO_FILTERS);
  const [search, setSearch] = useState('');
  const [priceKind, setPriceKind] = useState<PriceKind>('out');
  const [compareId, setCompareId] = useState<string>();
  const [detailsId, setDetailsId] = useState<string>();
  const [stats, setStats] = useState<Record<string, { state: StatsState; at: number }>>({});
  const [hostSort, setHostSort] = useState<HostSort>();
  const [applying, setApplying] = useState(false);
  const applyRun = useRef(0);
  const rootRef = useRef<HTMLDivElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  const headerRefs = useRef(new Map<string, HTMLElement>());
  const [jumped, setJumped] = useState<ProviderId>();

  const preference = props.orProviderSort === 'official' || props.orProviderSort === 'cache' ? 'custom' : props.orProviderSort;
  const selectable = isSelectableModel(value, liveModels);
  const current = findCatalogModel(value);
  const label = (id: string) => liveModelLabel(id, liveModels);
  const liveOf = useCallback((id: string) => liveModels.find((m) => m.id === id), [liveModels]);

  const statsRef = useRef(stats);
  statsRef.current = stats;
  /** Loads a model's host statistics; unless forced, only when none are held or the last load failed. */
  const loadStats = useCallback((modelId: string, force = false) => {
    const held = statsRef.current[modelId]?.state;
    if (!force && held !== undefined && held !== 'error') return;
    setStats((s) => ({ ...s, [modelId]: { state: 'loading', at: s[modelId]?.at ?? 0 } }));
    void getHostStats(modelId, Date.now(), force).then((list) =>
      setStats((s) => ({ ...s, [modelId]: { state: list.length ? list : 'error', at: Date.now() } })),
    );
  }, []);
  const statsOf = (id: string) => {
    const st = stats[id]?.state;
    return Array.isArray(st) ? st : undefined;
  };

  const close = useCallback(() => {
    setOpen(false);
    setSearch('');
    setCompareId(undefined);
    setDetailsId(undefined);
  }, []);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (rootRef.current && !rootRef.current.contains(e.target as Node) && !listRef.current?.contains(e.target as Node)) close();
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open, close]);

  // The open list takes the focus (its search box, unless the on-screen keyboard would cover it) and closes on Escape.
  const panelRef = useRef<HTMLDivElement>(null);
  useLayerFocus(panelRef, {
    open,
    onEscape: close,
    initial: () => (fieldFocusCovers() ? panelRef.current : searchRef.current),
  });

  useEffect(() => {
    if (!open) return;
    if (preference === 'default') for (const id of OPENROUTER_CATALOG_IDS) loadStats(id);
  }, [open]); // opening is the trigger: the default prices come from the hosts' figures

  // The comparison follows the chosen model, or closes for a model OpenRouter does not serve.
  useEffect(() => {
    setCompareId((id) => (id === undefined ? id : isOpenRouterModel(value) ? value : undefined));
  }, [value]);

  const rows = useMemo(
    () => pickerRows({ liveModels, favorites, search, filters, preference, priceKind, hostStats: statsOf }),
    [liveModels, favorites, search, filters, preference, priceKind, stats], // statsOf reads `stats`
  );

  const choose = (id: string) => {
    props.onChange(id);
    close();
  };

  // The search box walks the rows that can be picked with the arrow keys; Enter picks the one it is on.
  const listId = useId();
  const pickable = rows.filter((r) => rowAvailability(r.model, { fableArmed: props.fableArmed, hasOrKey: props.hasOrKey }).available);
  const [activeId, setActiveId] = useState<string>();
  const active = pickable.find((r) => r.model.id === activeId) ?? pickable.find((r) => r.model.id === value) ?? pickable[0];
  const rowDomId = (id: string) => `${listId}-${id}`;
  const searchKey = (e: ReactKeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter' && active) {
      e.preventDefault();
      choose(active.model.id);
      return;
    }
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    const next = movedIndex(e.key, active ? pickable.indexOf(active) : -1, pickable.length);
    if (next === undefined) return;
    e.preventDefault();
    const id = pickable[next].model.id;
    setActiveId(id);
    document.getElementById(rowDomId(id))?.scrollIntoView({ block: 'nearest' });
  };

  const pinByHand = (modelId: string, host: string | undefined) => {
    applyRun.current++;
    cancelHostPreset();
    setApplying(false);
    onPinProvider?.(modelId, host);
    props.onChangeOrProviderSort?.('custom');
  };

  const choosePreset = (p: string) => {
    const run = ++applyRun.current;
    if (p === 'custom') {
      cancelHostPreset();
      setApplying(false);
      props.onChangeOrProviderSort?.('custom');
      return;
    }
    setApplying(true);
    void applyHostPreset(p as HostPreset, (pref) => props.onChangeOrProviderSort?.(pref), (id, host) => onPinProvider?.(id, host)).then(() => {
      if (run === applyRun.current) setApplying(false);
    });
  };

  const jumpTo = (p: ProviderId) => {
    const list = listRef.current;
    if (!list) return;
    if (jumped === p) {
      list.scrollTop = 0;
      setJumped(undefined);
      return;
    }
    const header = headerRefs.current.get(PROVIDER_NAMES[p]);
    if (header) list.scrollTop = header.offsetTop - 4;
    setJumped(p);
  };

  if (props.disabled) {
    return (
      <div className="mp-root" ref={rootRef}>
        <PickerButton value={value} label={label(value)} selectable={selectable} current={current} onClick={() => setExplainOpen((o) => !o)} disabled />
        {explainOpen && (
          <div className="mp-explain" role="dialog">
            <p>{props.disabledTitle}</p>
            {props.onLeaveForChat && (
              <button type="button" onClick={() => { setExplainOpen(false); props.onLeaveForChat!(); }}>Switch to DuveZoviz</button>
            )}
            <button type="button" onClick={() => setExplainOpen(false)}>Stay here</button>
          </div>
        )}
      </div>
    );
  }

  const providersListed = new Set(rows.map((r) => providerOfModel(r.model.id)));
  const defaultEntry = props.defaultModel && isSelectableModel(props.defaultModel, liveModels) ? props.defaultModel : undefined;

  return (
    <div className="mp-root" ref={rootRef}>
      <PickerButton value={value} label={label(value)} selectable={selectable} current={current} onClick={() => (open ? close() : setOpen(true))} />
      {open && (
        <div ref={panelRef} className={props.overlay ? 'mp-panel mp-overlay' : 'mp-panel'} role="dialog" aria-label="Choose a model">
          {!selectable && (
            <div className="mp-notice">
              Choose a model to continue.
              {defaultEntry && <button type="button" onClick={() => choose(defaultEntry)}>Use default: {label(defaultEntry)}</button>}
            </div>
          )}
          <div className="mp-header">
            <input
              ref={searchRef}
              className="mp-search"
              placeholder="Search models — name or id"
              role="combobox"
              aria-label="Search models"
              aria-expanded
              aria-haspopup="grid"
              aria-autocomplete="list"
              aria-controls={listId}
              aria-activedescendant={active ? rowDomId(active.model.id) : undefined}
              value={search}
              onChange={(e) => setSearch(e.target.value)}
              onKeyDown={(e) => {
                if (e.key !== 'Escape') return searchKey(e);
                e.stopPropagation();
                if (search) setSearch('');
                else close();
              }}
            />
            <button type="button" className="mp-advanced-toggle" aria-expanded={advanced} onClick={() => setAdvanced((a) => !a)}>
              Advanced{activeFilterCount(filters) ? ` · ${activeFilterCount(filters)}` : ''}
            </button>
            <button type="button" className="mp-close" aria-label="Close" onClick={close}>×</button>
          </div>
          {advanced && <AdvancedFilters filters={filters} onFilters={setFilters} priceKind={priceKind} onPriceKind={setPriceKind} />}
          <div className="mp-jump">
            Jump to
            {PROVIDERS.map((p) => (
              <button key={p} type="button" title={`Jump to ${PROVIDER_NAMES[p]} models; click again for Favorites`} disabled={!providersListed.has(p)} onClick={() => jumpTo(p)}>
                {PROVIDER_NAMES[p]}
              </button>
            ))}
          </div>
          {onPinProvider && props.onChangeOrProviderSort && (
            <div className="mp-presets" title="Default prefers the original provider, with OpenRouter fallback. Cheapest and Fastest choose hosts that meet the uptime floor. Custom keeps your manual host choices. Applies to OpenRouter models only.">
              <span className="mp-caption">Host preference</span>
              {PRESETS.map((p) => (
                <button
                  key={p.value}
                  type="button"
                  className={preference === p.value ? 'mp-pill mp-pill-on' : 'mp-pill'}
                  aria-pressed={preference === p.value}
                  title={p.value === 'custom' ? "Marks that you're picking hosts by hand — doesn't pin anything on its own" : undefined}
                  onClick={() => choosePreset(p.value)}
                >
                  {p.label}
                </button>
              ))}
              {applying && <span className="mp-applying" aria-label="Applying host preference">↻</span>}
            </div>
          )}
          <div className="mp-now">
            Using now <strong>{selectable ? label(value) : 'Choose a model'}</strong> {selectable && providerBadge(value)}
          </div>
          <div className="mp-list" ref={listRef} id={listId} role="grid" aria-label="Models">
            {rows.length === 0 && <p className="mp-empty">{noMatchText(search, filters)}</p>}
            {rows.map((row) => (
              <RowBlock
                key={row.model.id}
                row={row}
                props={props}
                domId={rowDomId(row.model.id)}
                active={row === active}
                live={liveOf(row.model.id)}
                preference={preference}
                priceKind={priceKind}
                headerRef={(name, el) => (el ? headerRefs.current.set(name, el) : headerRefs.current.delete(name))}
                stats={stats[row.model.id]}
                onNeedStats={() => loadStats(row.model.id)}
                comparing={compareId === row.model.id}
                detailsOpen={detailsId === row.model.id}
                onCompare={() => {
                  if (compareId === row.model.id) return setCompareId(undefined);
                  setCompareId(row.model.id);
                  loadStats(row.model.id);
                }}
                onDetails={() => setDetailsId((d) => (d === row.model.id ? undefined : row.model.id))}
                onChoose={() => choose(row.model.id)}
                hostSort={hostSort}
                onHostSort={(f) => setHostSort((s) => nextHostSort(s, f))}
                onRefreshStats={() => loadStats(row.model.id, true)}
                onPin={(host) => pinByHand(row.model.id, host)}
              />
            ))}
            {jumped && <div className="mp-jump-pad" style={{ height: listRef.current?.clientHeight ?? 0 }} />}
          </div>
          {props.onMakeDefault && selectable && value !== props.defaultModel && (
            <button type="button" className="mp-make-default" onClick={() => { props.onMakeDefault!(value); close(); }}>
              Set {label(value)} as the default for new chats
            </button>
          )}
        </div>
      )}
    </div>
  );
}

function PickerButton(p: { value: string; label: string; selectable: boolean; current?: CatalogModel; onClick: () => void; disabled?: boolean }) {
  return (
    <button type="button" className="mp-button" aria-haspopup="dialog" aria-disabled={p.disabled} onClick={p.onClick}>
      <span className={p.current?.censorship === 'uncensored' ? 'mp-dot mp-dot-uncensored' : 'mp-dot'} />
      <span className="mp-button-label">{p.selectable ? p.label : 'Choose a model'}</span>
      {p.value && providerBadge(p.value)}
      <span className="mp-chevron" aria-hidden>▾</span>
    </button>
  );
}

function AdvancedFilters(p: { filters: PickerFilters; onFilters: (f: PickerFilters) => void; priceKind: PriceKind; onPriceKind: (k: PriceKind) => void }) {
  const f = p.filters;
  const box = (key: 'withoutVision' | 'withoutReasoning' | 'withoutTools', name: string) => (
    <label>
      <input type="checkbox" checked={f[key]} onChange={(e) => p.onFilters({ ...f, [key]: e.target.checked })} /> Without {name}
    </label>
  );
  return (
    <div className="mp-filters">
      {box('withoutVision', 'vision')}
      {box('withoutReasoning', 'reasoning')}
      {box('withoutTools', 'tools')}
      <label>
        Minimum context{' '}
        <select value={f.minContext} onChange={(e) => p.onFilters({ ...f, minContext: Number(e.target.value) })}>
          {MIN_CONTEXT_CHOICES.map((c) => <option key={c.value} value={c.value}>{c.label}</option>)}
        </select>
      </label>
      <label>
        Price shown{' '}
        <select value={p.priceKind} onChange={(e) => p.onPriceKind(e.target.value as PriceKind)}>
          <option value="out">Output per million tokens</option>
          <option value="in">Input per million tokens</option>
        </select>
      </label>
      <button type="button" onClick={() => p.onFilters(NO_FILTERS)}>Clear</button>
    </div>
  );
}

interface RowBlockProps {
  row: PickerRow;
  props: ModelPickerProps;
  live?: LiveModel;
  preference?: string;
  priceKind: PriceKind;
  headerRef: (name: string, el: HTMLElement | null) => void;
  stats?: { state: StatsState; at: number };
  onNeedStats: () => void;
  comparing: boolean;
  detailsOpen: boolean;
  onCompare: () => void;
  onDetails: () => void;
  onChoose: () => void;
  hostSort?: HostSort;
  onHostSort: (f: HostSortField) => void;
  onRefreshStats: () => void;
  onPin: (host: string | undefined) => void;
  domId: string;
  /** The row the search box's arrows are on: its buttons are the ones Tab reaches. */
  active: boolean;
}

function RowBlock(r: RowBlockProps) {
  const { model } = r.row;
  const p = r.props;
  const availability = rowAvailability(model, { fableArmed: p.fableArmed, hasOrKey: p.hasOrKey });
  const isOr = isOpenRouterModel(model.id);
  const hostStats = Array.isArray(r.stats?.state) ? r.stats!.state : undefined;
  const speed = speedCell(isOr ? hostStats : undefined);
  const rowRef = useRef<HTMLDivElement>(null);
  const onNeedStats = r.onNeedStats;

  // Speed cells fetch lazily, once the row comes within 80 px of the visible list.
  useLayoutEffect(() => {
    if (!isOr || r.stats || typeof IntersectionObserver === 'undefined' || !rowRef.current) return;
    const seen = new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting)) {
        seen.disconnect();
        onNeedStats();
      }
    }, { rootMargin: '80px' });
    seen.observe(rowRef.current);
    return () => seen.disconnect();
  }, [isOr, r.stats, onNeedStats]);

  const price = r.row.price;
  const priceText = price === undefined ? (r.priceKind === 'out' ? 'Output price unavailable' : 'Input price unavailable') : `${formatPricePerMillion(price)} ${r.priceKind}`;
  const favorite = r.row.favorite;
  const selected = p.value === model.id;
  const tabStop = r.active ? 0 : -1;

  return (
    <>
      {r.row.afterFavorites && <hr className="mp-rule" role="none" />}
      {r.row.headers.map((h, i) => {
        const providerHeader = i === 0 && r.row.headers.length === 2;
        return (
          <div key={h} className={providerHeader ? 'mp-group mp-group-provider' : 'mp-group'} ref={providerHeader ? (el) => r.headerRef(h, el) : undefined}>
            {h}
          </div>
        );
      })}
      <div
        ref={rowRef}
        id={r.domId}
        role="row"
        aria-selected={selected}
        aria-disabled={!availability.available}
        aria-label={model.label}
        className={`mp-row${selected ? ' mp-row-selected' : ''}${availability.available ? '' : ' mp-row-unavailable'}${r.active ? ' mp-row-active' : ''}`}
        title={r.live?.description || model.label}
        onClick={() => availability.available && r.onChoose()}
      >
        <div className="mp-row-main" role="gridcell">
          {p.onToggleFavorite && (
            <button
              type="button"
              className={favorite ? 'mp-star mp-star-on' : 'mp-star'}
              title={favorite ? 'Remove favorite' : 'Add favorite'}
              aria-label={favorite ? `Remove ${model.label} from favorites` : `Favorite ${model.label}`}
              aria-pressed={favorite}
              tabIndex={r.active ? 0 : -1}
              disabled={!availability.available}
              onClick={(e) => {
                e.stopPropagation();
                if (availability.available) p.onToggleFavorite!(model.id);
              }}
            >
              {favorite ? '★' : '☆'}
            </button>
          )}
          {selected && <span className="mp-check">✓</span>}
          <span className="mp-label">{model.label}</span>
          {model.censorship === 'uncensored' && <span className="mp-badge">uncensored</span>}
          {providerBadge(model.id)}
          {model.gated && !p.fableArmed && <span className="mp-badge">locked</span>}
          {p.defaultModel === model.id && <span className="mp-badge" title="New chats start with this model">Default for new chats</span>}
        </div>
        <div className="mp-row-figures" role="gridcell">
          <span className="mp-price">{priceText}</span>
          <span className="mp-speed" title={speed.title}>{speed.text}</span>
          <span className="mp-released" title="Provider catalog publication month; the original model release may be earlier.">{releasedText(r.live?.catalogCreated)}</span>
          {availability.reason && <span className="mp-reason">{availability.reason}</span>}
        </div>
        <div className="mp-row-actions" role="gridcell" onClick={(e) => e.stopPropagation()}>
          {p.onMakeDefault && availability.available && p.defaultModel !== model.id && (
            <button type="button" tabIndex={tabStop} onClick={() => p.onMakeDefault!(model.id)}>Set as default</button>
          )}
          {isOr && p.onPinProvider && (
            <button type="button" tabIndex={tabStop} aria-expanded={r.comparing} title="Compare the OpenRouter hosts serving this model — cost, latency, throughput, uptime — and pin one" onClick={r.onCompare}>
              Compare
            </button>
          )}
          <button type="button" tabIndex={tabStop} aria-expanded={r.detailsOpen} title="Full description, plus tools/reasoning/vision support" onClick={r.onDetails}>Details</button>
        </div>
        {(r.detailsOpen || r.comparing) && (
          // Inside the row, so the grid holds rows only; a press there is not a pick.
          <div className="mp-row-more" role="gridcell" onClick={(e) => e.stopPropagation()}>
            {r.detailsOpen && <ModelDetails model={model} live={r.live} />}
            {r.comparing && (
              <HostComparison
                model={model}
                stats={r.stats}
                preference={r.preference}
                pins={p.pins}
                priceKind={r.priceKind}
                sort={r.hostSort}
                onSort={r.onHostSort}
                onRefresh={r.onRefreshStats}
                onPin={r.onPin}
              />
            )}
          </div>
        )}
      </div>
    </>
  );
}

const yesNo = (v: boolean | undefined) => (v === undefined ? 'Unknown' : v ? 'Yes' : 'No');

function ModelDetails({ model, live }: { model: CatalogModel; live?: LiveModel }) {
  const provider = providerOfModel(model.id);
  return (
    <div className="mp-details">
      <p className="mp-description">{live?.description || 'No provider description available yet.'}</p>
      <p>Input: {formatPricePerMillion(live?.inputUsdPerM)} · Output: {formatPricePerMillion(live?.outputUsdPerM)}</p>
      <p>Context: {formatContextSize(live?.contextTokens)} tokens · Max output: {formatContextSize(live?.maxOutputTokens)} tokens</p>
      <p>
        Tools: {yesNo(live?.supportsTools)} · Reasoning: {live?.reasoningMandatory ? 'always on' : yesNo(live?.supportsReasoning)} · Vision: {yesNo(live?.supportsVision)}
      </p>
      <p>Model ID: {model.id}</p>
      <a href={PUBLIC_MODEL_LISTS[provider]} target="_blank" rel="noreferrer">{PROVIDER_NAMES[provider]} model catalog ↗</a>
    </div>
  );
}

const HOST_COLUMNS: { field: HostSortField; label: (k: PriceKind) => string }[] = [
  { field: 'host', label: () => 'Host' },
  { field: 'price', label: (k) => (k === 'out' ? 'Out $/M' : 'In $/M') },
  { field: 'cache', label: () => 'Cache $/M' },
  { field: 'latency', label: () => 'Latency' },
  { field: 'tps', label: () => 'Tok/s' },
  { field: 'uptime', label: () => 'Uptime' },
];

function cacheTitle(s: HostStat): string {
  if (s.cacheReadUsdPerM === undefined) return 'This host reports no cache pricing — a re-sent prefix may bill at the full input rate.';
  return `Cache reads cost ${formatUsd(s.cacheReadUsdPerM)}/M against ${formatUsd(s.inUsdPerM)}/M full input (${formatDiscount(discountPercent(s.inUsdPerM, s.cacheReadUsdPerM))}). Compare dollars across hosts, not discount percentages.`;
}

function HostComparison(p: {
  model: CatalogModel;
  stats?: { state: StatsState; at: number };
  preference?: string;
  pins?: Record<string, string>;
  priceKind: PriceKind;
  sort?: HostSort;
  onSort: (f: HostSortField) => void;
  onRefresh: () => void;
  onPin: (host: string | undefined) => void;
}): ReactNode {
  const now = useSecondClock();
  const state = p.stats?.state;
  if (state === undefined || state === 'loading') return <div className="mp-compare">Loading host stats…</div>;
  if (state === 'error') return <div className="mp-compare">Couldn't load host stats (OpenRouter may be unreachable). Routing still works.</div>;
  const pinned = pinnedHostOf(p.model.id, p.preference, p.pins);
  const fixed = catalogHostOf(p.model.id);
  const { rows, hidden } = hostTable(p.model.id, state, { pinnedHost: pinned, sort: p.sort, preference: p.preference, priceKind: p.priceKind });
  const arrow = (f: HostSortField) => (p.sort?.field === f ? (p.sort.direction === 'asc' ? '▲' : '▼') : '⇅');
  return (
    <div className="mp-compare">
      <div className="mp-compare-head">
        {statsAgeText(now - p.stats!.at)}{' '}
        <button type="button" title="Refetch live latency, throughput, and uptime for these hosts" onClick={p.onRefresh}>↻ refresh</button>
      </div>
      <table className="mp-hosts">
        <thead>
          <tr>
            {HOST_COLUMNS.map((c) => (
              <th key={c.field}>
                <button type="button" onClick={() => p.onSort(c.field)}>{c.label(p.priceKind)} {arrow(c.field)}</button>
              </th>
            ))}
            <th />
          </tr>
        </thead>
        <tbody>
          <tr className={pinned ? '' : 'mp-host-active'}>
            <td colSpan={6}>Auto {fixed ? `— default host (${fixed})` : '— OpenRouter picks per request'}</td>
            <td><button type="button" onClick={() => p.onPin(undefined)}>{pinned ? 'use' : '✓'}</button></td>
          </tr>
          {rows.map(({ stat, pinned: active, canPin, reason, lowUptime }) => {
            const cells = hostCells(stat, p.priceKind);
            return (
              <tr key={stat.provider} className={active ? 'mp-host-active' : undefined}>
                <td title={reason}>
                  {stat.provider}{stat.quantization ? ` (${stat.quantization})` : ''}{canPin ? '' : ' · can\'t pin'}
                </td>
                <td>{cells.price}</td>
                <td className={stat.cacheReadUsdPerM === undefined ? 'mp-muted' : undefined} title={cacheTitle(stat)}>{cells.cache}</td>
                <td>{cells.latency}</td>
                <td>{cells.tps}</td>
                <td className={lowUptime ? 'mp-warn' : undefined}>{cells.uptime}</td>
                <td>
                  {!canPin ? (
                    <button type="button" disabled title={reason}><span aria-hidden="true">—</span></button>
                  ) : active ? (
                    <button type="button" title="Pinned — click Auto to unpin"><span aria-hidden="true">✓</span></button>
                  ) : (
                    <button type="button" title={`Pin ${stat.provider} for this model`} onClick={() => p.onPin(stat.provider)}>pin</button>
                  )}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
      {hidden > 0 && <p className="mp-hidden">{hiddenHostsText(hidden)}</p>}
    </div>
  );
}
