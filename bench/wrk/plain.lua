-- A fixed request (the URL given to wrk); only the RESULT line is added.
dofile(os.getenv("BENCH_WRK") .. "/common.lua")
