// The sample workspace of the public demo, rebuilt with fresh ids on every seeding.

import { newId } from '../common/ids';
import type { ArtifactRevision } from '../storage/artifact-rules';
import type { Conversation, Folder, Message } from '../storage/records';

export const DEMO_FOLDER_ID = 'demo-folder-1';
export const DEMO_CHAT_ID = 'demo-flowchat-1';

export interface DemoArtifact {
  id: string;
  name: string;
  kind: string;
  scope: 'ondemand' | 'always';
  content: string;
  revisions?: ArtifactRevision[];
}

export interface DemoWorkspace {
  folders: Folder[];
  conversations: Conversation[];
}

export const emptyDemoWorkspace = (): DemoWorkspace => ({ folders: [], conversations: [] });

const user = (content: string): Message => ({ id: newId(), role: 'user', content });
const head = (h: 1 | 2, model: string, genMs: number, tokensOut: number, content: string, meta?: string): Message => ({
  id: newId(), role: 'assistant', head: h, model, genMs, tokensOut, content, ...(meta ? { meta } : {}),
});

const GLM = 'z-ai/glm-5.2';
const MINIMAX = 'minimax/minimax-m3';

const artifacts = (): DemoArtifact[] => [
  {
    id: 'demo-art-kingdom', name: 'World Codex — Kingdom of Aerthos', kind: 'canon', scope: 'ondemand',
    content: '# Kingdom of Aerthos\n\n- Capital: **Vael\'s Reach**, a harbour city of salt-white towers.\n- The tide bells ring at dusk; nobody remembers who casts them.\n- Magic is paid for in memories.',
  },
  {
    id: 'demo-art-mira', name: 'Character — Mira Castellane', kind: 'character', scope: 'always',
    content: '# Mira Castellane\n\nCartographer, twenty-six, maps what the tide uncovers. Dry humour; never lies, often omits.',
    revisions: [
      { at: Date.UTC(2026, 5, 2, 14, 10), by: 'model', name: 'Character — Mira Castellane', content: 'Mira Castellane — a cartographer who maps the drowned streets.' },
      { at: Date.UTC(2026, 5, 14, 9, 42), by: 'edit', name: 'Character — Mira Castellane', content: 'Mira Castellane, twenty-six, cartographer of what the tide uncovers.' },
    ],
  },
  {
    id: 'demo-art-style', name: 'Style Guide — Tone & POV', kind: 'style', scope: 'always',
    content: '# Tone & POV\n\n- Close third person on Mira.\n- Spare sentences; let the sea do the talking.',
  },
];

export function demoFixtures(now = Date.now()): DemoWorkspace {
  const branching: Message = {
    ...user('Mira follows the sound of the bells down to the harbour.'),
    activeBranch: 1,
    branches: [
      {
        id: newId(),
        n: 2,
        messages: [
          user('Mira ignores the bells and climbs to the lighthouse instead.'),
          head(1, GLM, 3800, 61, 'The lighthouse stair is wet though it has not rained. At the top the lamp is cold, and someone has left a map of the harbour — drawn in her own hand.'),
        ],
      },
    ],
  };
  const chat: Conversation = {
    id: DEMO_CHAT_ID,
    seq: 1,
    title: "Vael's Reach — arrival",
    mode: 'dual',
    model: GLM,
    folderId: DEMO_FOLDER_ID,
    createdAt: now - 3 * 86_400_000,
    updatedAt: now - 5 * 60_000,
    artifacts: artifacts(),
    messages: [
      user('Open the story: Mira arrives at Vael\'s Reach as the tide bells start ringing.'),
      head(1, GLM, 4200, 96, 'The ferry grinds against the quay as the first bell sounds. Mira counts the towers — seven, one more than her map admits — and the salt wind takes her hat before she can decide what that means.'),
      head(2, MINIMAX, 3100, 78, 'Bells roll across the water like something remembered. Mira steps onto the quay with her satchel of blank charts, and the harbourmaster looks at her as if he already knows her name.'),
      branching,
      head(1, GLM, 3600, 55, 'At the waterline the bells are louder, and the sea has pulled back further than any tide should — baring a street of drowned doorways that lead down.'),
      user('What does Mira know about the bells?'),
      head(2, MINIMAX, 4400, 71, 'Only what the codex says: they ring at dusk, nobody remembers who casts them, and every ringing costs the city one memory it will not miss until it needs it.', '📖 Recalled: World Codex — Kingdom of Aerthos (on-demand — not sent until asked)'),
    ],
  };
  return {
    folders: [{ id: DEMO_FOLDER_ID, name: 'Demo Project', createdAt: Date.UTC(2026, 5, 1) }],
    conversations: [chat],
  };
}
