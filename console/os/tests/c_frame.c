/* Stands in for translated game code: a plain C frame between the thread body and an OS-layer call. */
void call_through_c(void (*function)(void*), void* argument) { function(argument); }
