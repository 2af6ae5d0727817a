// P2P relay server, port mapping, device state and pre-linking.
#include "kvsdk/core.h"

// Not built yet: every operation of this area answers its failure value (stores nothing) until
// it is written.
void SDKKvConnect::SetSecondaryServer(const char*, int, const char*) {}
int SDKKvConnect::SetRelayServer(const char*, const char*, const char*) { return -1; }
int SDKKvConnect::GetHSP2PIPPort(const char*, GoolinkInfo*, int*) { return 1; }
int SDKKvConnect::HS_GerDevState(DevStateEntry*, int) { return -1; }
int SDKKvConnect::AddPreLink(const char*) { return -1; }
