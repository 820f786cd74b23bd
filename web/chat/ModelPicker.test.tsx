import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { routeChatStream, withoutKey, type DispatchSettings } from '../providers/dispatcher';
import { clearHostStatsMemory } from '../providers/host-stats';
import ModelPicker from './ModelPicker';
import { useFakeProviders } from '../providers/test-fakes';
import type { LiveModel } from '../models/catalogue';

const { openrouter } = useFakeProviders('openrouter');
afterEach(() => {
  cleanup();
  clearHostStatsMemory();
  localStorage.clear();
});

const LIVE: LiveModel[] = [
  { id: 'z-ai/glm-5.2', name: 'GLM', description: 'A <b>bold</b> claim', outputUsdPerM: 2.2, supportsVision: false },
  { id: 'minimax/minimax-m3', name: 'MiniMax: MiniMax M3', description: '' },
];

/** The main window's bindings, as it supplies them: pins by hand are hard. */
function Harness(p: { initial: DispatchSettings & { model: string; favoriteModels?: string[] }; onSettings?: (s: DispatchSettings) => void; hasOrKey?: boolean; value?: string }) {
  type S = typeof p.initial;
  const [s, setS] = useState(p.initial);
  // Like the main window's updateSettings: each change applies to the record current at its turn.
  const update = (change: (prev: S) => S) =>
    setS((prev) => {
      const next = change(prev);
      p.onSettings?.(next);
      return next;
    });
  return (
    <ModelPicker
      value={p.value ?? s.model}
      onChange={(model) => update((x) => ({ ...x, model }))}
      liveModels={LIVE}
      hasOrKey={p.hasOrKey ?? true}
      defaultModel="z-ai/glm-5.2"
      favorites={s.favoriteModels ?? []}
      onToggleFavorite={(id) => update((x) => {
        const favs = x.favoriteModels ?? [];
        return { ...x, favoriteModels: favs.includes(id) ? favs.filter((f) => f !== id) : [...favs, id] };
      })}
      orProviderSort={s.orProviderSort}
      onChangeOrProviderSort={(orProviderSort) => update((x) => ({ ...x, orProviderSort }))}
      pins={s.orProviderPins}
      onPinProvider={(id, host) =>
        update((x) => ({
          ...x,
          orProviderPins: host ? { ...x.orProviderPins, [id]: host } : withoutKey(x.orProviderPins, id),
          orProviderPinsSoft: withoutKey(x.orProviderPinsSoft, id),
        }))
      }
    />
  );
}

const open = () => fireEvent.click(screen.getByRole('button', { name: /GLM 5.2|Choose a model/ }));
const modelRows = () => within(screen.getByRole('grid', { name: 'Models' })).getAllByRole('row').filter((r) => r.classList.contains('mp-row'));
const row = (label: string) => modelRows().find((o) => within(o).queryByText(label, { selector: '.mp-label' }))!;

describe('ModelPicker', () => {
  it("a listed model outside the catalogue is named on the button as the provider lists it, not by its id", () => {
    render(<Harness initial={{ model: 'minimax/minimax-m3' }} />);
    const button = document.querySelector('.mp-button-label')!;
    expect(button.textContent).toBe('MiniMax M3');
  });

  it('without an OpenRouter key its rows are listed but cannot be chosen; a Venice row can', () => {
    const changes: DispatchSettings[] = [];
    render(<Harness initial={{ model: 'gemma-4-uncensored', orProviderSort: 'custom' }} hasOrKey={false} onSettings={(s) => changes.push(s)} />);
    fireEvent.click(screen.getByRole('button', { name: /Gemma 4 Uncensored/ }));
    const glm = row('GLM 5.2');
    expect(glm.getAttribute('aria-disabled')).toBe('true');
    expect(within(glm).getByText('needs OpenRouter key in Settings')).toBeTruthy();
    fireEvent.click(glm);
    expect(changes).toEqual([]);
    fireEvent.click(row('Qwen 3.6 Plus'));
    expect(changes.at(-1)).toMatchObject({ model: 'qwen-3-6-plus' });
  });

  it('the search box walks the rows that can be picked with the arrows, skipping the locked ones, and Enter picks', () => {
    const changes: DispatchSettings[] = [];
    render(<Harness initial={{ model: 'gemma-4-uncensored', orProviderSort: 'custom' }} hasOrKey={false} onSettings={(s) => changes.push(s)} />);
    // The page has no layout here: the row it moves to is scrolled to by nothing.
    Element.prototype.scrollIntoView ??= () => {};
    fireEvent.click(screen.getByRole('button', { name: /Gemma 4 Uncensored/ }));
    const search = screen.getByRole('combobox', { name: 'Search models' });
    expect(document.activeElement).toBe(search);
    const activeLabel = () => document.getElementById(search.getAttribute('aria-activedescendant')!)!.querySelector('.mp-label')!.textContent;
    // It starts on the chosen model; OpenRouter's rows need a key and are passed over.
    expect(activeLabel()).toBe('Gemma 4 Uncensored');
    const pickable = modelRows().filter((r) => r.getAttribute('aria-disabled') !== 'true');
    const at = pickable.findIndex((r) => r.id === search.getAttribute('aria-activedescendant'));
    fireEvent.keyDown(search, { key: 'ArrowDown' });
    expect(search.getAttribute('aria-activedescendant')).toBe(pickable[(at + 1) % pickable.length].id);
    fireEvent.keyDown(search, { key: 'ArrowUp' });
    fireEvent.keyDown(search, { key: 'ArrowUp' });
    const target = pickable[(at - 1 + pickable.length) % pickable.length];
    expect(search.getAttribute('aria-activedescendant')).toBe(target.id);
    // Only the row it is on puts its buttons in the Tab order.
    expect(within(target).getByRole('button', { name: 'Details' }).tabIndex).toBe(0);
    expect(within(row('GLM 5.2')).getByRole('button', { name: 'Details' }).tabIndex).toBe(-1);
    fireEvent.keyDown(search, { key: 'Enter' });
    const picked = target.id.slice(search.getAttribute('aria-controls')!.length + 1);
    expect(picked).not.toBe('gemma-4-uncensored');
    expect(changes.at(-1)).toMatchObject({ model: picked });
    expect(screen.queryByRole('grid')).toBeNull();
  });

  it('provider text is shown as text: a description with markup is the row tooltip, never HTML', () => {
    render(<Harness initial={{ model: 'z-ai/glm-5.2', orProviderSort: 'custom' }} />);
    open();
    const glm = row('GLM 5.2');
    expect(glm.getAttribute('title')).toBe('A <b>bold</b> claim');
    fireEvent.click(within(glm).getByRole('button', { name: 'Details' }));
    expect(screen.getByText('A <b>bold</b> claim').querySelector('b')).toBeNull();
  });

  it('an unselectable value offers the default; the host comparison hides hosts under 95 %, pins the chosen one, and the next request carries it', async () => {
    const seen: DispatchSettings[] = [];
    render(<Harness initial={{ model: 'retired/model', openrouterApiKey: 'ok', orProviderSort: 'custom', orProviderPins: { 'z-ai/glm-5.2': 'StreamLake' }, orProviderPinsSoft: { 'z-ai/glm-5.2': true } }} value="" onSettings={(s) => seen.push(s)} />);
    open();
    expect(screen.getByText('Choose a model to continue.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Use default: GLM 5.2' })).toBeTruthy();
    fireEvent.click(within(row('GLM 5.2')).getByRole('button', { name: 'Compare' }));
    expect(screen.getByText('Loading host stats…')).toBeTruthy();
    const table = await screen.findByRole('table');
    const hosts = (within(table).getAllByRole('row') as HTMLTableRowElement[]).slice(2).map((r) => r.cells[0].textContent);
    expect(hosts).toEqual(['Z.AI (fp8)', 'StreamLake (fp8)', 'DeepInfra (fp4)']);
    expect(screen.getByText('3 hosts hidden because uptime is unknown or below 95%')).toBeTruthy();
    fireEvent.click(within(table).getByTitle('Pin DeepInfra for this model'));
    const last = seen.at(-1)!;
    expect(last).toMatchObject({ orProviderSort: 'custom', orProviderPins: { 'z-ai/glm-5.2': 'DeepInfra' }, orProviderPinsSoft: {} });
    await routeChatStream(last, { model: 'z-ai/glm-5.2', apiKey: '', messages: [{ role: 'user', content: 'hi' }] });
    const [sent] = await openrouter.log('/api/v1/chat/completions');
    expect((sent.body as { provider: unknown }).provider).toEqual({ order: ['DeepInfra'], allow_fallbacks: false, data_collection: 'deny' });
  });

  it('a pinned host below 94 % is listed and active with a disabled pick button', async () => {
    render(<Harness initial={{ model: 'z-ai/glm-5.2', orProviderSort: 'custom', orProviderPins: { 'z-ai/glm-5.2': 'Chutes' } }} />);
    open();
    fireEvent.click(within(row('GLM 5.2')).getByRole('button', { name: 'Compare' }));
    const table = await screen.findByRole('table');
    const chutes = (within(table).getAllByRole('row') as HTMLTableRowElement[]).find((r) => r.cells[0].textContent?.startsWith('Chutes'))!;
    expect(chutes.className).toBe('mp-host-active');
    expect(chutes.cells[0].textContent).toBe("Chutes (bf16) · can't pin");
    expect((within(chutes).getByRole('button') as HTMLButtonElement).disabled).toBe(true);
  });

  it('"Fastest" then "Cheapest" in quick succession keeps only the "Cheapest" pins', { timeout: 40_000 }, async () => {
    const seen: (DispatchSettings & { model: string })[] = [];
    render(<Harness initial={{ model: 'z-ai/glm-5.2', orProviderSort: 'custom' }} onSettings={(s) => seen.push(s as never)} />);
    open();
    fireEvent.click(screen.getByRole('button', { name: 'Fastest' }));
    fireEvent.click(screen.getByRole('button', { name: 'Cheapest' }));
    // 21 models' statistics come from the fake; a generous bound for a loaded machine, not a timing check.
    await waitFor(() => expect(screen.queryByLabelText('Applying host preference')).toBeNull(), { timeout: 30_000 });
    const pins = seen.at(-1)!.orProviderPins!;
    expect(Object.keys(pins).length).toBeGreaterThan(10);
    expect(new Set(Object.values(pins))).toEqual(new Set(['DeepInfra']));
    expect(seen.at(-1)!.orProviderSort).toBe('price');
    expect(screen.getByRole('button', { name: 'Cheapest' }).getAttribute('aria-pressed')).toBe('true');
  });

  it('favourites: the star toggles without choosing; favourites come first', () => {
    const seen: { favoriteModels?: string[]; model: string }[] = [];
    render(<Harness initial={{ model: 'z-ai/glm-5.2', orProviderSort: 'custom' }} onSettings={(s) => seen.push(s as never)} />);
    open();
    fireEvent.click(screen.getByRole('button', { name: 'Favorite Kimi K3' }));
    expect(seen.at(-1)).toMatchObject({ favoriteModels: ['moonshotai/kimi-k3'], model: 'z-ai/glm-5.2' });
    expect(modelRows()[0].textContent).toContain('Kimi K3');
    expect(screen.getByText('Favorites')).toBeTruthy();
  });
});
