// PROTOTYPE, not the product: the web edition's own main (src/web_main.cpp) compiled with its file jobs
// on pthreads (threaded_file_jobs.h) instead of the main thread's drains; nothing else differs.
#include "engine/io/main_thread_file_job_runner.h"  // first: the name below must not rename its class

#include "bench/web-threads/threaded_file_jobs.h"

#define MainThreadFileJobRunner PrototypeThreadedFileJobRunner
#include "src/web_main.cpp"
