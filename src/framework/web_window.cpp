#include "framework/web_window.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QRandomGenerator>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "framework/document_scheme.h"
#include "framework/event_hub.h"
#include "framework/modal_dialog.h"
#include "framework/opener.h"
#include "framework/web_profile.h"

namespace lq {

namespace {

QString new_nonce() {
  QByteArray bytes(24, Qt::Uninitialized);
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The page behind window.open: it loads nothing; its first navigation goes
// to the system browser and the page goes away.
class OutsidePage : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
    if (is_outside_address(url)) QDesktopServices::openUrl(url);
    deleteLater();
    return false;
  }
};

}  // namespace

WebPage::WebPage(QWebEngineProfile* profile, bool may_open_outside, bool may_record, QObject* parent)
    : QWebEnginePage(profile, parent), may_open_outside_(may_open_outside), may_record_(may_record) {
  // A request left unanswered never settles: getUserMedia would wait for good.
  connect(this, &QWebEnginePage::featurePermissionRequested, this, &WebPage::answer_permission);
}

void WebPage::answer_permission(const QUrl& origin, Feature feature) {
  const bool grant = feature == MediaAudioCapture && may_record_ && is_document_origin(origin);
  setFeaturePermission(origin, feature, grant ? PermissionGrantedByUser : PermissionDeniedByUser);
}

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) {
  if (is_document_origin(url) || url.scheme() == "data" || url.scheme() == "blob" || url.scheme() == "about") {
    return true;
  }
  if (may_open_outside_ && is_main_frame && type == NavigationTypeLinkClicked && is_outside_address(url)) {
    QDesktopServices::openUrl(url);
  }
  // Dropped files and foreign pages never replace the program's documents.
  return false;
}

// A window without the opener gets no page: window.open answers null.
QWebEnginePage* WebPage::createWindow(WebWindowType) {
  return may_open_outside_ ? new OutsidePage(profile(), this) : nullptr;
}

QWidget* WebPage::dialog_parent() const {
  QWebEngineView* view = QWebEngineView::forPage(this);
  return view ? view->window() : nullptr;
}

QString WebPage::dialog_title() const {
  const QWidget* window = dialog_parent();
  const QString title = window ? window->windowTitle() : QString();
  return title.isEmpty() ? QStringLiteral("Lumaro Quarn") : title;
}

void WebPage::javaScriptAlert(const QUrl&, const QString& message) {
  run_modal(new QMessageBox(QMessageBox::Information, dialog_title(), message, QMessageBox::Ok, dialog_parent()),
            [](QMessageBox&, int) { return true; });
}

bool WebPage::javaScriptConfirm(const QUrl&, const QString& message) {
  auto* box = new QMessageBox(QMessageBox::Question, dialog_title(), message, QMessageBox::Ok | QMessageBox::Cancel,
                              dialog_parent());
  return run_modal(box, [](QMessageBox& b, int) { return b.clickedButton() == b.button(QMessageBox::Ok); })
      .value_or(false);
}

bool WebPage::javaScriptPrompt(const QUrl&, const QString& message, const QString& value, QString* result) {
  auto* dialog = new QInputDialog(dialog_parent());
  dialog->setWindowTitle(dialog_title());
  dialog->setLabelText(message);
  dialog->setTextValue(value);
  const auto answer = run_modal(dialog, [](QInputDialog& d, int code) {
    return code == QDialog::Accepted ? std::optional<QString>(d.textValue()) : std::nullopt;
  });
  if (!answer || !*answer) return false;
  *result = **answer;
  return true;
}

WebWindow::WebWindow(const WindowOptions& o, BridgeDispatch dispatch, WindowEventHandler on_event,
                     bool may_open_outside, bool may_record)
    : label_(o.label), on_event_(std::move(on_event)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromStdString(o.title));
  Qt::WindowFlags flags = windowFlags();
  if (!o.decorations) flags |= Qt::FramelessWindowHint;
  if (o.decorations && !o.maximizable) {
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
             Qt::WindowCloseButtonHint;
  }
  if (o.always_on_top) flags |= Qt::WindowStaysOnTopHint;
  if (o.skip_taskbar) flags |= Qt::Tool;
  setWindowFlags(flags);
  if (o.transparent) setAttribute(Qt::WA_TranslucentBackground);

  view_ = new QWebEngineView(this);
  page_ = new WebPage(app_profile(), may_open_outside, may_record, view_);
  if (o.transparent) page_->setBackgroundColor(Qt::transparent);
  view_->setPage(page_);
  page_->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
  page_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);

  const QString nonce = new_nonce();
  bridge_ = new Bridge(
      QString::fromStdString(label_), nonce, [page = QPointer<WebPage>(page_)] { return page ? page->url() : QUrl(); },
      std::move(dispatch), this);
  auto* channel = new QWebChannel(page_);
  channel->registerObject(QStringLiteral("lq_bridge"), bridge_);
  page_->setWebChannel(channel, QWebEngineScript::MainWorld);
  QWebEngineScript script;
  script.setName(QStringLiteral("lq-bridge"));
  script.setSourceCode(bridge_script(nonce));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  page_->scripts().insert(script);
  EventHub::instance().add(bridge_);
  // Queued: the print dialog's own loop must not run inside the engine's task.
  connect(view_, &QWebEngineView::printRequested, this, &WebWindow::print_page, Qt::QueuedConnection);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);

  resize(o.width, o.height);
  if (o.min_width || o.min_height) setMinimumSize(o.min_width.value_or(0), o.min_height.value_or(0));
  if (!o.resizable) setFixedSize(o.width, o.height);
  if (o.x && o.y) {
    move(*o.x, *o.y);
  } else if (o.center) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      move(area.center() - QPoint(o.width / 2, o.height / 2));
    }
  }
  view_->setUrl(document_url(QString::fromStdString(o.url)));
  if (o.visible) {
    if (!o.focus) setAttribute(Qt::WA_ShowWithoutActivating);
    o.maximized ? showMaximized() : show();
    if (o.focus) activateWindow();
  }
}

void WebWindow::print_page() {
  auto* printer = new QPrinter(QPrinter::HighResolution);
  // The window may close while the dialog runs; then nothing is printed.
  const auto accepted = run_modal(new QPrintDialog(printer, this),
                                  [](QPrintDialog&, int code) { return code == QDialog::Accepted; });
  if (!accepted.value_or(false)) {
    delete printer;
    return;
  }
  // The printer must outlive the print job, which ends after this returns.
  connect(view_, &QWebEngineView::printFinished, view_, [printer](bool) { delete printer; },
          Qt::SingleShotConnection);
  view_->print(printer);
}

WebWindow::~WebWindow() {
  if (on_event_) on_event_(label_, WindowEvent::destroyed);
}

void WebWindow::closeEvent(QCloseEvent* event) {
  if (on_event_ && on_event_(label_, WindowEvent::close_requested)) {
    event->ignore();
    return;
  }
  event->accept();
}

WindowRegistry& WindowRegistry::instance() {
  static WindowRegistry registry;
  return registry;
}

Result<WebWindow*> WindowRegistry::create(const WindowOptions& options) {
  if (find(options.label)) return Err("a window with the label " + options.label + " already exists");
  const bool may_open_outside = opener_right_ && opener_right_(options.label);
  const bool may_record = microphone_right_ && microphone_right_(options.label);
  auto* window = new WebWindow(options, dispatch_, on_event_, may_open_outside, may_record);
  windows_[options.label] = window;
  return window;
}

void WindowRegistry::destroy_all() {
  auto windows = std::move(windows_);
  for (auto& [label, window] : windows) delete window.data();
}

std::vector<std::string> WindowRegistry::labels() const {
  std::vector<std::string> out;
  for (const auto& [label, window] : windows_) {
    if (window) out.push_back(label);
  }
  return out;
}

WebWindow* WindowRegistry::find(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.data();
}

}  // namespace lq
