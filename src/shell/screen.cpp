/*
 * Raises an alert for a refused change, staying silent on success or an undone write.
 */
#include "shell/screen.hpp"

#include "store/catalog_store.hpp"

namespace orp::shell {

void sayIfRefused(ScreenContext& ctx, const Result<void>& done) {
  if (done || store::wasUndone(done.error())) return;
  ctx.emit(web::Effect::alert(done.error().message));
}

}  // namespace orp::shell
