/*
 * Owns an imaging server created in the constructor and fills a table of error texts once; the
 * other methods forward console, output and failure-reason calls to that server or to
 * lastFailureReason().
 */
#include "bridge/BridgeCore.h"

#include "server/ImagingServer.h"
#include "server/OpSupport.h"

namespace qelt {

BridgeCore::BridgeCore()
    : OwnServer(std::make_unique<ImagingServer>()), Server(*OwnServer), ErrorTable(2001) {
  // The table is sized 2001, so codes 0 through 2000 each get their text once here and
  // Get_Error_String becomes a plain lookup.
  for (int i = 0; i <= 2000; ++i) ErrorTable[i] = errorText(i);
}

BridgeCore::~BridgeCore() = default;

void BridgeCore::freeUnlessResult(int32_t dup, int32_t result) {
  // When the copy is itself the returned handle it stays alive for the caller; otherwise it is
  // deleted.
  if (dup != result) Server.Delete_Image(dup);
}

std::string BridgeCore::Get_Error_String(int16_t i) const {
  // Codes outside 0..2000 yield an empty string instead of indexing past the table.
  if (i < 0 || i > 2000) return {};
  return ErrorTable[i];
}

std::string BridgeCore::Get_Failure_Reason() const { return lastFailureReason(); }
void BridgeCore::Clear_Failure_Reason() { lastFailureReason().clear(); }

int16_t BridgeCore::Set_Console() {
  Server.Set_Console(0);
  return 0;
}

Variant BridgeCore::Close_Console() {
  Server.Close_Console();
  return {};
}

std::string BridgeCore::QELT_OUTPUT() { return Server.QELT_OUTPUT(); }

}  // namespace qelt
