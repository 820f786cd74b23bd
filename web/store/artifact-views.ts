// What the artifacts side panel and the artifacts page remember while the
// window is open: held by the main window so closing the panel or leaving the
// page and coming back finds them as they were.

export type ArtifactPanelView = 'artifacts' | 'images' | 'advanced';

export interface DocumentDraft {
  name: string;
  content: string;
}

export interface AgentEditorState {
  /** Line critiques (line index from 0), kept sorted by line. */
  critiques: { line: number; text: string }[];
  /** The line being critiqued and the text typed for it. */
  critiquing?: { line: number; text: string };
  instruction: string;
  /** Whether the chat's summary goes to the agent. */
  withSummary: boolean;
  running: boolean;
  proposal?: string;
}

export interface ArtifactPanelState {
  view: ArtifactPanelView;
  /** The selected artifact id (the chat's, else a workspace-shared one). */
  selectedId?: string;
  /** The artifact being edited and its text. */
  editing?: { id: string; text: string };
  draft?: DocumentDraft;
  /** The container whose name is being edited and that text. */
  renaming?: { id: string; text: string };
  /** What a drag started here carries, and where it hovers. */
  drag?: { artifactId?: string; shelfId?: string };
  dropTarget?: string;
  shelfCollapsed: boolean;
  groupCollapsed: boolean;
  /** The analysis box: its target, and its result once the call came back. */
  analysis?: { kind: 'artifact' | 'container'; id: string; name: string; running: boolean; result?: string; chatId?: string };
  /** The document the sections box is open for. */
  sectionsFor?: string;
  /** The document the agent editor is open for. */
  agentFor?: string;
  /** The agent editor's notes and proposal while it is open. */
  agent?: AgentEditorState;
  /** The section titles picked in the sections box. */
  sectionsPicked?: string[];
  /** "✓ saved to Downloads" shows while set. */
  downloadFlash: boolean;
}

export interface ArtifactsPageState {
  /** The document shown in the detail column. */
  selected?: { chatId: string; artifactId: string };
  /** The chat picked in the sidebar's chat rail. */
  pickedChatId?: string;
  draft?: DocumentDraft;
  pdfOpen: boolean;
  pdfProgress: string;
  /** The chosen page-transcription model (its key). */
  pdfModel?: string;
  editing?: { artifactId: string; name: string; content: string };
  /** The document whose "Attach to chats" list is open. */
  attachOpen?: string;
  drag?: { artifactId?: string; shelfId?: string; chatId?: string };
  dropTarget?: string;
  /** Aborts the PDF import that is running. */
  pdfAbort?: AbortController;
  /** The document the sections box is open for, and the section titles picked in it. */
  sectionsFor?: string;
  sectionsPicked?: string[];
  /** Workspaces whose chats the sidebar's Artifacts rail hides. */
  railCollapsed?: string[];
}

export const initialArtifactPanel = (): ArtifactPanelState => ({
  view: 'artifacts',
  shelfCollapsed: false,
  groupCollapsed: false,
  downloadFlash: false,
});

export const initialArtifactsPage = (): ArtifactsPageState => ({ pdfOpen: false, pdfProgress: '' });
