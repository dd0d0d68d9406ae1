# The soak's growth check (scripts/soak-demo.sh) over its samples, soak.csv:
#   awk -F, -v run=RUN -v kb=KB -v pc=PERCENT -v rpc=RSS_PERCENT -f soak-growth.awk soak.csv
# It prints what it measured and exits 1 when anything grew past its limit. Columns: seconds,
# run, run_seconds, rss_kb, hwm_kb, vsz_kb, threads, fds, heap_kb, pools_kb; only the rows of the
# run RUN count, by their seconds since its start.
function mean(a, from, to,   i, m, k) { for (i = 1; i <= n; i++) if (t[i] >= from && t[i] < to && a[i] != "") { m += a[i]; k++ } return k ? m / k : -1 }
function most(a, from, to,   i, m) { for (i = 1; i <= n; i++) if (t[i] >= from && t[i] < to && a[i] > m) m = a[i]; return m }
NR > 1 && $2 == run { n++; t[n] = $3; rss[n] = $4; thr[n] = $7; fd[n] = $8; heap[n] = $9; pools[n] = $10; if ($4 > peak) peak = $4 }
END {
  if (n == 0 || t[n] < 120) { print "soak: too short to measure growth (under two minutes)"; exit 1 }
  end = t[n] + 1; tail = t[n] - 59
  # The pools are full from the first sample after which they grow by less than kb in five
  # minutes; at the latest the resident memory is measured from the middle of the run.
  from = 60; p1 = mean(pools, tail, end)
  if (p1 >= 0) {
    latest = int(t[n] / 2); if (latest < 60) latest = 60
    from = latest; full = 0
    for (i = 1; i <= n && !full; i++)
      if (t[i] >= 60 && t[i] <= latest && pools[i] != "" && most(pools, t[i], t[i] + 300) - pools[i] < kb) {
        from = t[i]; full = 1
      }
    p0 = mean(pools, from, from + 60)
    printf "sanitizer pools: %d kB in the minute from %d s, %d kB in the last; %s\n", p0, from, p1,
           full ? "full from " from " s" : "still filling at the middle of the run, measured from there"
  } else print "sanitizer pools: not read; resident memory measured from the second minute"
  r0 = mean(rss, from, from + 60); r1 = mean(rss, tail, end); h0 = mean(heap, 60, 120); h1 = mean(heap, tail, end)
  rlimit = r0 * (h0 >= 0 ? rpc : pc) / 100; if (rlimit < kb) rlimit = kb
  printf "resident: %d kB in the minute from %d s, %d kB in the last (to %d s): %+d kB, %+.2f%% (limit %d kB); peak %d kB\n",
         r0, from, r1, t[n], r1 - r0, (r1 - r0) * 100 / r0, rlimit, peak
  bad = r1 - r0 > rlimit
  if (h0 >= 0 && h1 >= 0) {
    hlimit = h0 * pc / 100; if (hlimit < kb) hlimit = kb
    printf "live heap: %d kB in the second minute, %d kB in the last: %+d kB, %+.2f%% (limit %d kB)\n",
           h0, h1, h1 - h0, (h1 - h0) * 100 / h0, hlimit
    bad = bad || h1 - h0 > hlimit
  } else print "live heap: not read"
  bt = most(thr, 60, 120); lt = most(thr, tail, end); bf = most(fd, 60, 120); lf = most(fd, tail, end)
  printf "threads: %d -> %d; open files: %d -> %d\n", bt, lt, bf, lf
  exit bad || lt > bt || lf > bf }
