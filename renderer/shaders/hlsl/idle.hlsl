// Dispatched by the idle thread to keep the device busy; does nothing.
[numthreads(1, 1, 1)] void CSMain(uint3 id : SV_DispatchThreadID) {
}
