#include "platform/gfx/text.h"

namespace vistamorph::gfx {
namespace {
TextRenderer* g_renderer = nullptr;
}  // namespace

void SetTextRenderer(TextRenderer* renderer) { g_renderer = renderer; }
TextRenderer* GetTextRenderer() { return g_renderer; }

}  // namespace vistamorph::gfx
