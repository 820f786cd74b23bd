// How the windows draw their web views. Qt draws them through OpenGL; where
// that OpenGL is a software rasteriser (no GPU: a virtual machine, a remote
// session, a bare X server) every frame of the page, down to a caret's blink,
// is composited again across the whole window on every core, so an idle
// window with a text field in focus keeps a fifth of a core busy. There the
// views draw with Qt Quick's software renderer, which repaints only what
// changed, and Chromium composites in software as it does without a GPU.
#pragma once

#include <string_view>

namespace lq {

// Whether an OpenGL renderer name (GL_RENDERER) is a software rasteriser.
bool is_software_renderer(std::string_view gl_renderer);

// Must run once the QApplication exists and before the first web view. A
// drawing backend the user chose (QT_QUICK_BACKEND, QSG_RHI_BACKEND) stands;
// drawing in software is said in one line on standard error.
void choose_drawing_backend();

}  // namespace lq
