// Windows by label, each holding one web view on the shared profile with its
// own bridge.
#pragma once

#include <QPointer>
#include <QWebEnginePage>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/bridge.h"

class QWebEngineView;

namespace lq {

struct WindowOptions {
  std::string label;
  std::string url;  // document path with query
  std::string title;
  int width = 800, height = 600;
  std::optional<int> min_width, min_height;
  std::optional<int> x, y;
  bool center = false;  // on the primary screen, when no position is given
  bool maximized = false;
  bool maximizable = true;
  bool visible = true;
  bool focus = true;
  bool decorations = true;
  bool resizable = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool transparent = false;
};

enum class WindowEvent { close_requested, destroyed };

// Decides a window event; for close_requested, true refuses the close.
using WindowEventHandler = std::function<bool(const std::string& label, WindowEvent event)>;

// Whether the window with this label may hand addresses to the system browser,
// or record the microphone.
using OpenerRight = std::function<bool(const std::string& label)>;
using MicrophoneRight = std::function<bool(const std::string& label)>;

// The page of a window: only the program's documents load inside it; links
// elsewhere and window.open open in the system browser when the window may use
// the opener (otherwise they go nowhere), and a file dropped on the page
// reaches it as DOM events without ever replacing the document. Every request
// for a device or a right is answered: the microphone is granted to the
// program's own documents in a window that may record, all else refused.
class WebPage : public QWebEnginePage {
  Q_OBJECT
 public:
  WebPage(QWebEngineProfile* profile, bool may_open_outside, bool may_record, QObject* parent);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
  // The page's alert, confirm and prompt carry the window's title, not the
  // engine's "Javascript Confirm - <address>".
  void javaScriptAlert(const QUrl& origin, const QString& message) override;
  bool javaScriptConfirm(const QUrl& origin, const QString& message) override;
  bool javaScriptPrompt(const QUrl& origin, const QString& message, const QString& value, QString* result) override;

 private:
  QWidget* dialog_parent() const;
  QString dialog_title() const;
  void answer_permission(const QUrl& origin, Feature feature);

  bool may_open_outside_;
  bool may_record_;
};

class WebWindow : public QWidget {
  Q_OBJECT
 public:
  WebWindow(const WindowOptions& options, BridgeDispatch dispatch, WindowEventHandler on_event, bool may_open_outside,
            bool may_record);
  ~WebWindow() override;

  const std::string& label() const { return label_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void print_page();

  std::string label_;
  QWebEngineView* view_;
  WebPage* page_;
  Bridge* bridge_;
  WindowEventHandler on_event_;
};

class WindowRegistry {
 public:
  static WindowRegistry& instance();

  void set_dispatch(BridgeDispatch dispatch) { dispatch_ = std::move(dispatch); }
  void set_event_handler(WindowEventHandler handler) { on_event_ = std::move(handler); }
  void set_opener_right(OpenerRight right) { opener_right_ = std::move(right); }
  void set_microphone_right(MicrophoneRight right) { microphone_right_ = std::move(right); }

  // Creates a window (main thread only); fails when the label is taken.
  Result<WebWindow*> create(const WindowOptions& options);
  WebWindow* find(const std::string& label) const;
  std::vector<std::string> labels() const;
  // Deletes every window; pages must go before the profile they use.
  void destroy_all();

 private:
  std::map<std::string, QPointer<WebWindow>> windows_;
  BridgeDispatch dispatch_;
  WindowEventHandler on_event_;
  OpenerRight opener_right_;
  MicrophoneRight microphone_right_;
};

}  // namespace lq
