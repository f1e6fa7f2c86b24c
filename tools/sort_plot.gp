# File: the plots of `bash tools/bench.sh full`, from the data files that
# the sort benchmark writes with --results=PREFIX: keys per second against
# the number of keys on uniform keys, a panel per key type; and Bolta's
# speed divided by pdqsort_branchless's at a million keys, by distribution.
#
# Usage: gnuplot -e "prefix='build/release/sort_bench'" tools/sort_plot.gp

sizes = prefix . "_sizes.dat"
ratios = prefix . "_ratios.dat"
# The key types, from the heading of each block of the sizes file.
keys = system("sed -n 's/^\"\\([^\"]*\\)\".*/\\1/p' " . sizes)

set terminal pngcairo size 1600,1100 font ",10" noenhanced
set output prefix . "_sizes.png"
set multiplot layout 3,4 title "Uniform keys: M keys per second against the number of keys"
set logscale xy
set format x "1e%L"
set xlabel "keys"
set ylabel "M keys/s"
set key top right
do for [i = 1:words(keys)] {
  set title word(keys, i)
  plot for [s = 2:4] sizes index (i - 1) using 1:s with linespoints title columnheader(s)
}
unset multiplot

set terminal pngcairo size 1400,600 font ",10" noenhanced
set output prefix . "_ratios.png"
unset logscale x
set format x "% h"
unset xlabel
set ylabel "Bolta / pdqsort_branchless (log scale)"
set title "A million keys: Bolta's speed divided by pdqsort_branchless's, by distribution"
set style data histogram
set style histogram cluster gap 1
set style fill solid border -1
set key top right
set yrange [*:*]
plot for [c = 2:8] ratios using c:xtic(1) title columnheader(c), \
     1 with lines dashtype 2 linecolor "black" notitle
