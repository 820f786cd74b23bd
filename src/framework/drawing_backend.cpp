#include "framework/drawing_backend.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtGlobal>
#include <algorithm>
#include <array>
#include <cctype>
#include <iostream>
#include <string>

namespace lq {

bool is_software_renderer(std::string_view gl_renderer) {
  std::string name(gl_renderer);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  // Mesa's rasterisers, Google's and Microsoft's.
  constexpr std::array kSoftware{"llvmpipe", "softpipe", "software rasterizer", "swrast", "swiftshader", "basic render driver"};
  return std::any_of(kSoftware.begin(), kSoftware.end(), [&](const char* s) { return name.find(s) != std::string::npos; });
}

namespace {

// The renderer of a throwaway context; empty when OpenGL does not start at all.
std::string gl_renderer_name() {
  QOffscreenSurface surface;
  surface.create();
  QOpenGLContext context;
  if (!context.create() || !context.makeCurrent(&surface)) return {};
  const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
  std::string renderer = name ? name : "";
  context.doneCurrent();
  return renderer;
}

}  // namespace

void choose_drawing_backend() {
  if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND")) return;
  const std::string renderer = gl_renderer_name();
  if (!renderer.empty() && !is_software_renderer(renderer)) return;
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  std::cerr << "drawing in software: " << (renderer.empty() ? "OpenGL does not start here" : "OpenGL here is " + renderer) << '\n';
}

}  // namespace lq
