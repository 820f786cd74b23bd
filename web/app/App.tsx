import { useEffect, useState } from 'react';
import { AccountGate, type MainWindowAccount } from '../account/AccountGate';
import { AccountCard } from '../account/AccountCard';
import { AccountMenu } from '../account/AccountMenu';
import { accountClient, type AccountClient } from '../account/account-client';
import type { LeavePlan } from '../account/useAccount';
import { isNativeShell } from '../platform/bridge';
import { clearAllLocalData } from '../storage';
import { openDeviceWorkspace, type DeviceWorkspace } from '../sync/device-workspace';
import { forgetSyncMarkers } from '../sync/settings-sync';
import { exposeTestSeam } from '../sync/test-seam';
import { TopBarUpdate, UpdateEscape, UpdateProvider } from '../update/UpdatePill';

interface Opened {
  account: AccountClient;
  device: DeviceWorkspace;
}

let opening: Promise<Opened> | undefined;

/** The account client and this device's workspace, once per document. */
function openApp(): Promise<Opened> {
  opening ??= (async () => {
    const account = await accountClient();
    const device = await openDeviceWorkspace(account);
    exposeTestSeam(device);
    device.sync.startWaker();
    return { account, device };
  })();
  return opening;
}

async function prepareLeaving(device: DeviceWorkspace): Promise<LeavePlan | null> {
  const waiting = await device.sync.flushPushes();
  if (!waiting.length) return null;
  const backup = device.workspace.planBackup();
  return { count: waiting.length, location: backup.location, keep: () => backup.write(waiting) };
}

// Until the main window's frame lands, a signed-in user sees this bare frame.
function BareMainFrame({ main, opened }: { main: MainWindowAccount; opened: Opened }) {
  const [settingsOpen, setSettingsOpen] = useState(false);
  const email = main.session.user.email ?? '';
  return (
    <main className="bare-frame" data-view="app">
      <AccountMenu
        email={email}
        displayName={opened.device.workspace.settings().displayName}
        onSettings={() => setSettingsOpen((o) => !o)}
        onSwitchProfile={main.openProfileChooser}
        onSignOut={() => void main.state.signOut()}
      />
      <h1>Lumaro Quarn</h1>
      <TopBarUpdate />
      <p>The main window's frame is not built yet.</p>
      {settingsOpen && (
        <AccountCard
          account={opened.account}
          email={email}
          error={main.state.error}
          busy={main.state.busy}
          onDeleteAccount={() => void main.state.deleteAccount()}
        />
      )}
    </main>
  );
}

export default function App() {
  const [opened, setOpened] = useState<Opened | null>(null);
  const [failure, setFailure] = useState<unknown>(null);

  useEffect(() => {
    openApp().then(setOpened, setFailure);
  }, []);

  if (failure) throw failure;
  return (
    <UpdateProvider>
      {opened && (
        <AccountGate
          account={opened.account}
          sync={opened.device.sync}
          workspace={opened.device.workspace}
          prepareLeaving={() => prepareLeaving(opened.device)}
          clearAllLocalData={() => clearAllLocalData().then(() => forgetSyncMarkers(localStorage))}
          reload={() => window.location.reload()}
          confirm={(text) => window.confirm(text)}
          prompt={(text) => window.prompt(text)}
          renderMain={(main) => <BareMainFrame main={main} opened={opened} />}
        />
      )}
      <p className="shell-mode" data-testid="shell-mode">
        {isNativeShell() ? 'Desktop app' : 'Browser'}
      </p>
      <UpdateEscape />
    </UpdateProvider>
  );
}
