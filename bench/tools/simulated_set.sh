# Sourced by the benchmarks that share one simulated bacterial data set: a random genome of
# genome_mbp Mbp (fixed seed) and pairs dwgsim read pairs of read_len bases at error_rate.
# SimulatedSet DIR: makes DIR/reads_$tag.1.fq and .2.fq unless they are there; sets tag.
SimulatedSet() {
    local dir=$1
    tag="g${genome_mbp}_p${pairs}_l${read_len}_e${error_rate}_s${seed}"
    [ -s "$dir/reads_$tag.1.fq" ] && [ -s "$dir/reads_$tag.2.fq" ] && return 0
    echo "simulating a random ${genome_mbp} Mbp genome, $pairs pairs of ${read_len} bp, error rate ${error_rate}"
    (
        cd "$dir"
        awk -v n="$(awk -v g="$genome_mbp" 'BEGIN { printf "%d", g * 1000000 }')" -v seed="$seed" 'BEGIN {
            srand(seed); print ">genome"; line = ""
            for (i = 0; i < n; i++) { line = line substr("ACGT", int(rand() * 4) + 1, 1)
                if (length(line) == 80) { print line; line = "" } }
            if (line != "") print line }' > "genome_$tag.fa"
        dwgsim -z "$seed" -N "$pairs" -1 "$read_len" -2 "$read_len" -e "$error_rate" -E "$error_rate" \
            -r 0 -y 0 -H -o 1 "genome_$tag.fa" "sim_$tag" >/dev/null 2>&1
        for end in 1 2; do
            f="sim_$tag.bwa.read$end.fastq"
            if [ -s "$f.gz" ]; then gzip -dc "$f.gz" > "reads_$tag.$end.fq"; else mv "$f" "reads_$tag.$end.fq"; fi
        done
        rm -f sim_"$tag".*
    )
}
