import { registeredViews } from '../ui/panels';
import { IconSteps } from '../ui/icons';
import { EnginePanel } from './EnginePanel';

/** The "Quarn Code" view of the main window. */
export function registerEngineView(): void {
  registeredViews.quarn = {
    tab: 'Quarn Code',
    icon: IconSteps, tabTitle: 'Quarn Code — a coding session in one project folder, on the Kestrune Harness engine',
    content: ({ settings }) => <EnginePanel settings={settings} />,
  };
}
