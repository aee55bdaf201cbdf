#include "world/NetDriver.h"

void CLocalNetDriver::Reset() {}
CObjectBase* CLocalNetDriver::Clone() const { return new CLocalNetDriver; }
bool CLocalNetDriver::IsRemote() { return false; }
void CLocalNetDriver::Update() {}
void CLocalNetDriver::TakeConnections(CConnectionList&) {}

void CChatNetDriver::Reset() {}
CObjectBase* CChatNetDriver::Clone() const { return new CChatNetDriver; }
bool CChatNetDriver::IsRemote() { return true; }
void CChatNetDriver::Update() {}
void CChatNetDriver::TakeConnections(CConnectionList&) {}
