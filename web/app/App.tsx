import { useEffect, useReducer, useState } from 'react';
import { AccountCard } from '../account/AccountCard';
import { AccountGate, type MainWindowAccount } from '../account/AccountGate';
import { AccountMenu } from '../account/AccountMenu';
import { accountClient, type AccountClient } from '../account/account-client';
import { streamChatCompletion } from '../chat/model-calls';
import { UsageBadge, UsageDialog } from '../chat/UsagePanel';
import { openRouterTransport } from '../providers/transport';
import { isNativeShell } from '../platform/bridge';
import { openUrl } from '../platform/opener';
import { clearAllLocalData, deviceOnlyDocuments } from '../storage';
import { planLeaving } from '../sync/leaving';
import { forgetSyncMarkers } from '../sync/settings-sync';
import { MainFrame } from './frame/MainFrame';
import { SettingsDialog } from './settings/SettingsDialog';
import { openFrame, publishLive, registerPageParts, type FirstPaint, type OpenedFrame } from './open-frame';
import { StartupFrame } from './frame/StartupFrame';
import { useQuietFrame } from '../store/use-frame';
import { watchInstallOffer } from '../store/install-prompt';
import { exposeTestSeam } from './test-seam';
import { registeredPageParts } from '../ui/panels';
import { useSidekickBridge } from '../sidekick/useSidekickBridge';

interface Opened extends OpenedFrame {
  account: AccountClient;
}

type Opening = FirstPaint & { account: AccountClient };

let opening: Promise<Opened> | undefined;

// The parts around the frame show before sign-in too: registered as the page loads.
registerPageParts();

/** The account client and the main window's store, once per document; `early` hears of a first paint before. */
function openApp(early: (first: Opening) => void): Promise<Opened> {
  opening ??= (async () => {
    const account = await accountClient();
    const frame = await openFrame(account, (first) => early({ ...first, account }));
    exposeTestSeam(frame);
    frame.sync.startWaker();
    return { ...frame, account };
  })();
  return opening;
}

/** The browser's install offer, outside the shell only. */
function useInstallOffer() {
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  const [watch] = useState(() => (isNativeShell() ? null : watchInstallOffer(rerender)));
  useEffect(() => () => watch?.stop(), [watch]);
  return watch;
}

function SignedInFrame({ main, opened }: { main: MainWindowAccount; opened: Opening }) {
  const { store } = opened;
  const state = useQuietFrame(store);
  const install = useInstallOffer();
  const [usageOpen, setUsageOpen] = useState(false);
  const email = main.session.user.email ?? '';
  const account = (
    <>
      <AccountMenu
        install={
          install?.offered() ? (
            <button type="button" role="menuitem" onClick={() => void install.promptInstall()}>
              Install app
            </button>
          ) : undefined
        }
        email={email}
        displayName={state.settings.displayName}
        onSettings={() => store.setSettingsOpen(!state.settingsOpen)}
        onSwitchProfile={main.openProfileChooser}
        onSignOut={() => void main.state.signOut()}
        onUsage={() => setUsageOpen(true)}
        usageBadge={<UsageBadge store={store} />}
      />
      {usageOpen && <UsageDialog store={store} onClose={() => setUsageOpen(false)} />}
    </>
  );
  const settings = (
    <SettingsDialog
      store={store}
      modelCall={streamChatCompletion}
      openRouterFetch={openRouterTransport}
      openExternal={(url) => (isNativeShell() ? void openUrl(url).catch(() => undefined) : void window.open(url, '_blank', 'noopener'))}
      nativeShell={isNativeShell()}
      account={
        <AccountCard
          account={opened.account}
          email={email}
          error={main.state.error}
          busy={main.state.busy}
          onDeleteAccount={() => void main.state.deleteAccount()}
        />
      }
    />
  );
  return (
    <MainFrame
      store={store}
      account={account}
      settings={settings}
      publishLive={() => publishLive(store.state)}
      updatePill={registeredPageParts.topBar?.({ store })}
    />
  );
}

export default function App() {
  const [opened, setOpened] = useState<Opening | null>(null);
  const [ready, setReady] = useState(false);
  const [failure, setFailure] = useState<unknown>(null);
  useSidekickBridge((text) => opened?.store.showError(text));

  useEffect(() => {
    openApp(setOpened).then((o) => {
      setOpened(o);
      setReady(true);
    }, setFailure);
  }, []);

  if (failure) throw failure;
  const page = opened && (
    <AccountGate
      account={opened.account}
      sync={opened.sync}
      workspace={opened.store}
      chatsRead={opening ?? Promise.resolve()}
      prepareLeaving={() => planLeaving({ workspace: opened.store, sync: opened.sync })}
      deviceOnlyDocuments={() => deviceOnlyDocuments()}
      clearAllLocalData={(options) => clearAllLocalData(options).then(() => forgetSyncMarkers(localStorage))}
      reload={() => window.location.reload()}
      prompt={(text) => window.prompt(text)}
      renderMain={(main) => (ready ? <SignedInFrame main={main} opened={opened} /> : <StartupFrame store={opened.store} />)}
    />
  );
  return registeredPageParts.page ? registeredPageParts.page(page) : page;
}
