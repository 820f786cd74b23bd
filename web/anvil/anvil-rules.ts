// The Anvil's grid rules: panels checked and laid out on the 3 × 3 grid, a
// sent panel placed in the largest free block, the tool-result summary, and
// which monitor the window opens on. Pure: no React, no bridge.

export const ANVIL_COLUMNS = 3;
export const ANVIL_ROWS = 3;
export const ANVIL_CELLS = ANVIL_COLUMNS * ANVIL_ROWS;
export const ANVIL_SINGLE_MONITOR_SCALE = 0.8;

export const ANVIL_PANEL_TYPES = ['artifact', 'markdown', 'note', 'image', 'web', 'character'] as const;
export type AnvilPanelType = (typeof ANVIL_PANEL_TYPES)[number];

export const ANVIL_UNBUILT_NOTES: Partial<Record<AnvilPanelType, string>> = {
  web: "Browser preview isn't built yet.",
  character: "Character panels aren't built yet.",
};

export interface AnvilPanel {
  id: string;
  type: AnvilPanelType;
  title?: string;
  cells: number[];
  x: number;
  y: number;
  w: number;
  h: number;
  body?: string;
  artifactId?: string;
  meta?: string;
}

export interface AnvilState {
  panels: AnvilPanel[];
  rev: number;
  chatTitle?: string;
}

export const EMPTY_ANVIL_STATE: AnvilState = { panels: [], rev: 0 };

/** Cell lists of each panel, by panel count. */
export const ANVIL_LAYOUTS: readonly (readonly (readonly number[])[])[] = [
  [],
  [[1, 2, 3, 4, 5, 6, 7, 8, 9]],
  [[1, 2, 3, 4, 5, 6], [7, 8, 9]],
  [[1, 4, 7], [2, 5, 8], [3, 6, 9]],
  [[1, 2, 4, 5], [3], [6], [7, 8, 9]],
  [[1, 2, 4, 5], [3], [6], [7], [8, 9]],
  [[1, 2, 4, 5], [3], [6], [7], [8], [9]],
  [[1, 2, 3], [4], [5], [6], [7], [8], [9]],
  [[1, 2], [3], [4], [5], [6], [7], [8], [9]],
  [[1], [2], [3], [4], [5], [6], [7], [8], [9]],
];

interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export function cellsOf({ x, y, w, h }: Rect): number[] {
  const cells: number[] = [];
  for (let row = y; row < y + h; row += 1) for (let col = x; col < x + w; col += 1) cells.push(row * ANVIL_COLUMNS + col + 1);
  return cells;
}

/** The rectangle a cell list fills exactly, or undefined when it is not one. */
export function rectOf(cells: readonly unknown[]): Rect | undefined {
  const distinct = [...new Set(cells)];
  if (distinct.length === 0 || !distinct.every((c) => Number.isInteger(c) && (c as number) >= 1 && (c as number) <= ANVIL_CELLS)) return undefined;
  const cols = distinct.map((c) => ((c as number) - 1) % ANVIL_COLUMNS);
  const rows = distinct.map((c) => Math.floor(((c as number) - 1) / ANVIL_COLUMNS));
  const rect = { x: Math.min(...cols), y: Math.min(...rows), w: Math.max(...cols) - Math.min(...cols) + 1, h: Math.max(...rows) - Math.min(...rows) + 1 };
  return rect.w * rect.h === distinct.length ? rect : undefined;
}

export function presetRects(count: number): Rect[] {
  const n = Math.max(0, Math.min(ANVIL_CELLS, Math.floor(count)));
  return ANVIL_LAYOUTS[n].map((cells) => rectOf(cells)!);
}

const trimmed = (v: unknown) => (typeof v === 'string' && v.trim() !== '' ? v.trim() : undefined);

interface Accepted {
  id: string;
  type: AnvilPanelType;
  title?: string;
  cells?: unknown[];
  body?: string;
  artifactId?: string;
  artifactName?: string;
}

/** A checked panel with the artifact name it asks for (its `artifact`, else its title). */
export type RequestedAnvilPanel = AnvilPanel & { artifactName?: string };

export function validateAnvilPanels(input: unknown): { panels: AnvilPanel[]; errors: string[] } {
  const { panels, errors } = checkAnvilPanels(input);
  return { panels: panels.map(({ artifactName: _name, ...panel }) => panel), errors };
}

export function checkAnvilPanels(input: unknown): { panels: RequestedAnvilPanel[]; errors: string[] } {
  if (!Array.isArray(input)) return { panels: [], errors: ['`panels` must be an array.'] };
  const errors: string[] = [];
  let accepted: Accepted[] = [];
  for (const raw of input) {
    const item = (raw && typeof raw === 'object' ? raw : {}) as Record<string, unknown>;
    const type = typeof item.type === 'string' ? item.type.trim() : undefined;
    if (!type || !(ANVIL_PANEL_TYPES as readonly string[]).includes(type)) {
      errors.push(`Unknown panel type ${JSON.stringify(type ?? null)} — use one of: ${ANVIL_PANEL_TYPES.join(', ')}.`);
      continue;
    }
    const id = trimmed(item.id) ?? `p${accepted.length + 1}`;
    if (accepted.some((p) => p.id === id)) {
      errors.push(`Duplicate panel id "${id}" — ids must be unique.`);
      continue;
    }
    accepted.push({
      id,
      type: type as AnvilPanelType,
      title: trimmed(item.title),
      cells: Array.isArray(item.cells) && item.cells.length > 0 ? item.cells : undefined,
      body: typeof item.body === 'string' ? item.body : undefined,
      artifactId: trimmed(item.artifactId),
      artifactName: trimmed(item.artifact) ?? trimmed(item.title),
    });
  }
  if (accepted.length > ANVIL_CELLS) {
    errors.push(`${accepted.length} panels requested but the Anvil has 9 cells — the last ${accepted.length - ANVIL_CELLS} were dropped.`);
    accepted = accepted.slice(0, ANVIL_CELLS);
  }
  const rects = givenRects(accepted, errors) ?? presetRects(accepted.length);
  const panels = accepted.map(({ cells: _cells, ...panel }, i) => {
    const rect = rects[i];
    const result: RequestedAnvilPanel = { id: panel.id, type: panel.type, cells: cellsOf(rect), ...rect };
    if (panel.title !== undefined) result.title = panel.title;
    if (panel.body !== undefined) result.body = panel.body;
    if (panel.artifactId !== undefined) result.artifactId = panel.artifactId;
    if (panel.artifactName !== undefined) result.artifactName = panel.artifactName;
    return result;
  });
  return { panels, errors };
}

/** The panels' own rectangles when all give valid, disjoint ones; undefined (with the reason) for automatic placement. */
function givenRects(panels: readonly Accepted[], errors: string[]): Rect[] | undefined {
  const withCells = panels.filter((p) => p.cells).length;
  if (withCells === 0) return undefined;
  if (withCells < panels.length) {
    errors.push(
      'Some panels named cells and others did not — placement is all-or-nothing, so the whole set was laid out automatically. Give every panel a `cells` list, or none.',
    );
    return undefined;
  }
  const rects: Rect[] = [];
  for (const panel of panels) {
    const rect = rectOf(panel.cells!);
    if (!rect) {
      errors.push(
        `Cells [${panel.cells!.join(', ')}] for "${panel.id}" are not a rectangle of cells 1–9. Use a full block, e.g. [1,2,4,5] for the top-left quarter. Laid the panels out automatically instead.`,
      );
      return undefined;
    }
    rects.push(rect);
  }
  for (let a = 0; a < rects.length; a += 1) {
    for (let b = a + 1; b < rects.length; b += 1) {
      const shared = cellsOf(rects[a]).some((c) => cellsOf(rects[b]).includes(c));
      if (shared) {
        errors.push(`Panels "${panels[a].id}" and "${panels[b].id}" claim the same cell(s). Laid the panels out automatically instead.`);
        return undefined;
      }
    }
  }
  return rects;
}

export type NewAnvilPanel = Omit<AnvilPanel, 'cells' | 'x' | 'y' | 'w' | 'h'>;

/**
 * The list with the panel placed: replaced in place when its id is on the
 * grid, else in the largest free block. When no cell is free but fewer than
 * nine panels are shown, all of them are laid out again by the preset for one
 * more panel (the first panel sent fills the whole grid, so without this a
 * second one would never fit); undefined only with nine panels.
 */
export function placeAnvilPanel(panels: readonly AnvilPanel[], panel: NewAnvilPanel): AnvilPanel[] | undefined {
  const index = panels.findIndex((p) => p.id === panel.id);
  if (index >= 0) return panels.map((p, i) => (i === index ? { ...p, ...panel } : p));
  const free = largestFreeRect(panels);
  if (free) return [...panels, { ...panel, cells: cellsOf(free), ...free }];
  if (panels.length >= ANVIL_CELLS) return undefined;
  const rects = presetRects(panels.length + 1);
  return [...panels, panel].map((p, i) => ({ ...p, cells: cellsOf(rects[i]), ...rects[i] }));
}

function largestFreeRect(panels: readonly AnvilPanel[]): Rect | undefined {
  const taken = new Set(panels.flatMap((p) => p.cells));
  let best: Rect | undefined;
  for (let y = 0; y < ANVIL_ROWS; y += 1) {
    for (let x = 0; x < ANVIL_COLUMNS; x += 1) {
      for (let h = 1; h <= ANVIL_ROWS - y; h += 1) {
        for (let w = 1; w <= ANVIL_COLUMNS - x; w += 1) {
          const rect = { x, y, w, h };
          if (cellsOf(rect).some((c) => taken.has(c))) continue;
          if (!best || w * h > best.w * best.h) best = rect;
        }
      }
    }
  }
  return best;
}

export function describeAnvilState(panels: readonly AnvilPanel[]): string {
  if (panels.length === 0) return 'The Anvil is now empty.';
  const parts = panels.map((p) => `${p.title ?? p.id} (${p.type}) on cell ${p.cells.join('+')}`);
  return `Anvil showing ${panels.length} panel${panels.length === 1 ? '' : 's'}: ${parts.join('; ')}.`;
}

export interface MonitorLike {
  name?: string | null;
  position: { x: number; y: number };
  size: { width: number; height: number };
}

export const monitorKey = (m: MonitorLike) => m.name || `${m.position.x},${m.position.y}`;

export interface AnvilPlacement<M extends MonitorLike> {
  monitor: M;
  maximize: boolean;
  position: { x: number; y: number };
  size: { width: number; height: number };
}

/** The remembered monitor while present, else one the main window is not on, else the first. */
export function chooseAnvilMonitor<M extends MonitorLike>(
  monitors: readonly M[],
  current: M | null | undefined,
  remembered: string | null | undefined,
): AnvilPlacement<M> | undefined {
  if (monitors.length === 0) return undefined;
  const currentKey = current ? monitorKey(current) : undefined;
  const monitor =
    (remembered ? monitors.find((m) => monitorKey(m) === remembered) : undefined) ??
    monitors.find((m) => monitorKey(m) !== currentKey) ??
    monitors[0];
  if (monitorKey(monitor) !== currentKey) {
    return { monitor, maximize: true, position: { ...monitor.position }, size: { ...monitor.size } };
  }
  const width = Math.round(monitor.size.width * ANVIL_SINGLE_MONITOR_SCALE);
  const height = Math.round(monitor.size.height * ANVIL_SINGLE_MONITOR_SCALE);
  return {
    monitor,
    maximize: false,
    position: {
      x: monitor.position.x + Math.round((monitor.size.width - width) / 2),
      y: monitor.position.y + Math.round((monitor.size.height - height) / 2),
    },
    size: { width, height },
  };
}
