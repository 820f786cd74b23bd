// The window's document tools and librarian as the panel's views reach them:
// provided once by the panel's registration, by a test with its own.

import { createContext, useContext } from 'react';
import type { DocumentTools } from './document-tools';
import type { Librarian } from './librarian';

export interface PanelTools {
  documents?: Pick<DocumentTools, 'runAgentEdit' | 'acceptAgentEdit' | 'extractToOneArtifact' | 'splitIntoArtifacts'>;
  librarian?: Pick<Librarian, 'mergeHeldEdits' | 'dismissHeldEdit' | 'restoreRevision' | 'isMerging'>;
}

export const PanelToolsContext = createContext<PanelTools>({});

export const usePanelTools = () => useContext(PanelToolsContext);
