// The sidebar's tabs over the window's real view registrations: the tool views
// fold into the Tools group, which stands for the tool shown while collapsed.
import 'fake-indexeddb/auto';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { registerAgentRoom, registerModelTester } from '../../team/register';
import { registerSupportView } from '../../chat/tickets/SupportView';
import { ChatView } from './ChatView';
import { testChat, testStore } from '../../chat/test-store';
import { registerEngineView } from '../../engine/register';
import { registerImageWork } from '../../images/register';
import { registerKnowledgeView } from '../../knowledge/register';
import { registerLibraryView } from '../../library/register';
import type { MainView } from '../../store/views';
import { registeredViews } from '../../ui/panels';
import { Sidebar } from './Sidebar';

const TOOLS: [MainView, string, string][] = [
  ['arena', 'Model Tester', 'Model Tester — up to 6 models (any provider/host) answer every prompt side by side from the same context; compare and crown the best'],
  ['artifacts', 'Artifacts', 'Artifacts — every artifact across every chat, in one place'],
  ['denoise', 'Denoise', 'Denoise — clean up image noise'],
  ['support', 'Tech Support', 'Tech Support — describe the problem, attach a screenshot of your screen, get told exactly where to click'],
  ['images', 'Image Crafter', 'Image Crafter — every generated image in one place, and the studio that makes them'],
  ['room', 'Agent Room', 'Agent Room — a roster of peer agents that can message each other'],
  ['knowledge', 'Knowledge', 'Knowledge Center — paste a transcript, get a document that keeps every claim, its mechanism, and its exact wordings'],
];

const tester = (id: string, createdAt: number, archived = false) =>
  testChat(id, { title: `Test ${id}`, createdAt, archived, arena: { models: [], hosts: [], contextMode: 'winner', rounds: [] } });

function setup(view: MainView = 'dual') {
  const t = testStore([testChat('c1', { title: 'Plain chat' }), tester('old', 2), tester('new', 3), tester('gone', 4, true)]);
  registerAgentRoom(t.store);
  // The room registers its unseen count as its badge; the sidebar only shows it.
  registeredViews.room = { ...registeredViews.room!, badge: () => <span className="tab-badge">3</span> };
  t.store.set({ mainView: view });
  render(<Sidebar store={t.store} account={null} onAskDelete={() => undefined} />);
  const nav = screen.getByRole('navigation');
  const toggle = nav.querySelector<HTMLButtonElement>('.tools-toggle')!;
  return { ...t, nav, toggle };
}

beforeAll(() => {
  registerEngineView();
  registerLibraryView(testStore([]).store);
  registerModelTester();
  registerImageWork();
  registerKnowledgeView();
  registerSupportView(ChatView);
});

afterEach(cleanup);

describe('the sidebar tabs', () => {
  it('collapsed at first: Quick chat, DuveZoviz, Quarn Code and Tools, no tool entries, the room count on the group', () => {
    const { nav, toggle } = setup();
    expect([...nav.querySelectorAll(':scope > .tab, :scope > .tab-line > .tab, .tools-toggle')].map((b) => b.textContent)).toEqual([
      ' Quick chat', ' DuveZoviz', 'Quarn Code', 'Tools3',
    ]);
    expect(screen.getByRole('button', { name: 'Quarn Code' }).title).toBe('Quarn Code — a coding session in one project folder, on the Kestrune Harness engine');
    expect(toggle.title).toBe('Model Tester, Artifacts, Tech Support, Image Crafter, Agent Room, Knowledge');
    expect(toggle.getAttribute('aria-expanded')).toBe('false');
    expect(toggle.classList.contains('active')).toBe(false);
    expect(nav.querySelector('.tools-list')).toBeNull();
  });

  it.each(TOOLS)('collapsed while %s is shown, the group shows its name and is active', (view, name) => {
    const { toggle } = setup(view);
    expect(within(toggle).getByText(name)).toBeTruthy();
    expect(toggle.classList.contains('active')).toBe(true);
    expect(within(toggle).getByText('3')).toBeTruthy();
  });

  it('expanded it lists the seven tools in order, each active while its view is shown; "Collapse tools" folds it', () => {
    const { store, nav, toggle } = setup();
    fireEvent.click(toggle);
    expect(toggle.title).toBe('Collapse tools');
    expect(toggle.getAttribute('aria-expanded')).toBe('true');
    const entries = () => [...nav.querySelectorAll<HTMLButtonElement>('.tools-list .tab')];
    expect(entries().map((b) => [b.textContent, b.title])).toEqual(TOOLS.map(([, name, title]) => [name === 'Agent Room' ? `${name}3` : name, title]));
    for (const [view, , title] of TOOLS) {
      fireEvent.click(screen.getByTitle(title));
      expect(store.state.mainView).toBe(view);
      expect(entries().filter((b) => b.classList.contains('active')).map((b) => b.title)).toEqual([title]);
      expect(toggle.classList.contains('active')).toBe(false);
    }
    fireEvent.click(screen.getByTitle('Collapse tools'));
    expect(store.state.toolsGroupOpen).toBe(false);
    expect(nav.querySelector('.tools-list')).toBeNull();
    expect(within(toggle).getByText('Knowledge')).toBeTruthy();
  });

  it('Model Tester selects the newest unarchived test; Denoise closes Settings and the narrow sidebar', () => {
    const { store, toggle } = setup();
    fireEvent.click(toggle);
    fireEvent.click(screen.getByRole('button', { name: 'Model Tester' }));
    expect(store.state).toMatchObject({ mainView: 'arena', activeChatId: 'new' });
    store.set({ settingsOpen: true, sidebarOpen: true });
    fireEvent.click(screen.getByRole('button', { name: 'Denoise' }));
    expect(store.state).toMatchObject({ mainView: 'denoise', settingsOpen: false, sidebarOpen: false });
  });
});
