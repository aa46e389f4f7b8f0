#!/usr/bin/env bash
# Renders a keyframe series on a Slurm cluster and assembles its movie: a job
# array whose tasks each render a range of the keyframes into a shared folder,
# then a job that makes the movie once every task has succeeded.
#
# Usage: scripts/slurm/render-keyframes.sh --dir DIR [OPTIONS] -- RENDER-OPTIONS...
#
# RENDER-OPTIONS describe the series as mandelbrot-render --keyframes takes
# them: --center and --width (the deepest keyframe), --size, --maxiter,
# --auto-maxiter, --keyframe-factor, --compute, --palette, --smooth, ...
#
# Where and how:
#   --dir DIR             the series' folder, on a file system every node
#                         shares (created if needed; keyframes, manifest,
#                         movie and the jobs' logs go there)
#   --movie FILE          the movie (default DIR/zoom.avi)
#   --renderer PATH       mandelbrot-render as the nodes reach it (default:
#                         the one on this machine's PATH)
#   --tasks N             array tasks, each a range of keyframes (default 4;
#                         never more than there are keyframes)
#   --max-running N       at most N tasks at once (sbatch --array=...%N)
#   --partition NAME      partition of both jobs (default: the cluster's)
#   --cpus-per-task N     cores for each task; its renderer runs that many
#                         workers (default 2)
#   --mem SIZE            memory of each task, as sbatch takes it (4G, 500M;
#                         default: the partition's)
#   --time LIMIT          time limit of each task, as sbatch takes it
#                         (1:00:00, 2-00:00:00; default: the partition's)
#   --assemble-time LIMIT time limit of the assembly (default: as --time)
#   --sbatch-option OPT   one more sbatch option for both jobs (--account=x,
#                         --qos=y); may be repeated
#   --parsable            print only "ARRAY-JOB-ID ASSEMBLY-JOB-ID"
# The movie:
#   --frame-time MS, --seconds-per-doubling S, --codec FOURCC, --quality Q,
#   --reverse             as mandelbrot-render --assemble takes them
#
# The series' size is known before anything is submitted: this machine runs
# the renderer once with --count-only, which writes the manifest into DIR, so
# it needs the renderer too (the same version as the nodes').
set -euo pipefail

die() {
    echo "render-keyframes.sh: $*" >&2
    exit 2
}

DIR=""
MOVIE=""
RENDERER=""
TASKS=4
MAX_RUNNING=""
PARTITION=""
CPUS=2
MEM=""
TIME=""
ASSEMBLE_TIME=""
PARSABLE=0
SBATCH_EXTRA=()
ASSEMBLY_OPTIONS=()
while [ $# -gt 0 ]; do
    case "$1" in
    --dir) DIR="${2:?--dir needs a folder}"; shift 2 ;;
    --movie) MOVIE="${2:?--movie needs a file}"; shift 2 ;;
    --renderer) RENDERER="${2:?--renderer needs a path}"; shift 2 ;;
    --tasks) TASKS="${2:?--tasks needs a number}"; shift 2 ;;
    --max-running) MAX_RUNNING="${2:?--max-running needs a number}"; shift 2 ;;
    --partition) PARTITION="${2:?--partition needs a name}"; shift 2 ;;
    --cpus-per-task) CPUS="${2:?--cpus-per-task needs a number}"; shift 2 ;;
    --mem) MEM="${2:?--mem needs a size}"; shift 2 ;;
    --time) TIME="${2:?--time needs a limit}"; shift 2 ;;
    --assemble-time) ASSEMBLE_TIME="${2:?--assemble-time needs a limit}"; shift 2 ;;
    --sbatch-option) SBATCH_EXTRA+=("${2:?--sbatch-option needs an option}"); shift 2 ;;
    --parsable) PARSABLE=1; shift ;;
    --frame-time | --seconds-per-doubling | --codec | --quality)
        ASSEMBLY_OPTIONS+=("$1" "${2:?$1 needs a value}"); shift 2 ;;
    --reverse) ASSEMBLY_OPTIONS+=("$1"); shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    --) shift; break ;;
    *) die "unknown option '$1' (render options go after --; see --help)" ;;
    esac
done
RENDER_OPTIONS=("$@")

[ -n "$DIR" ] || die "--dir DIR is needed: the shared folder of the series"
[[ "$TASKS" =~ ^[1-9][0-9]*$ ]] || die "--tasks: expected a number from 1, got '$TASKS'"
[[ "$CPUS" =~ ^[1-9][0-9]*$ ]] || die "--cpus-per-task: expected a number from 1, got '$CPUS'"
[ -z "$MAX_RUNNING" ] || [[ "$MAX_RUNNING" =~ ^[1-9][0-9]*$ ]] ||
    die "--max-running: expected a number from 1, got '$MAX_RUNNING'"
for option in "${RENDER_OPTIONS[@]}"; do
    case "$option" in
    --keyframes | --keyframes=* | --range | --range=* | --count-only | --assemble | --assemble=*)
        die "$option is the script's to give: describe the series only" ;;
    esac
done
command -v sbatch >/dev/null || die "sbatch is not installed here: run this on a Slurm submit host"

if [ -z "$RENDERER" ]; then
    RENDERER="$(command -v mandelbrot-render)" ||
        die "mandelbrot-render is not on PATH: name it with --renderer"
fi
[ -x "$RENDERER" ] || die "--renderer: '$RENDERER' is not an executable file"
RENDERER="$(cd "$(dirname "$RENDERER")" && pwd)/$(basename "$RENDERER")"
mkdir -p "$DIR/logs"
DIR="$(cd "$DIR" && pwd)"
MOVIE="${MOVIE:-$DIR/zoom.avi}"
case "$MOVIE" in /*) ;; *) MOVIE="$(pwd)/$MOVIE" ;; esac
ASSEMBLE_TIME="${ASSEMBLE_TIME:-$TIME}"

# Writes the manifest (or checks that an earlier one describes this series)
# and tells how many keyframes there are.
COUNT="$("$RENDERER" --keyframes "$DIR" --count-only -q "${RENDER_OPTIONS[@]}")"
[[ "$COUNT" =~ ^[1-9][0-9]*$ ]] || die "the renderer gave no keyframe count: '$COUNT'"
if [ "$TASKS" -gt "$COUNT" ]; then
    TASKS="$COUNT"
fi
# Contiguous ranges of equal length: a task computes the reference orbit of
# its deepest keyframe once and reuses it for the others.
PER_TASK=$(((COUNT + TASKS - 1) / TASKS))
TASKS=$(((COUNT + PER_TASK - 1) / PER_TASK))

COMMON=(--parsable --chdir="$DIR")
[ -z "$PARTITION" ] || COMMON+=(--partition="$PARTITION")
COMMON+=("${SBATCH_EXTRA[@]}")

# The job scripts (bash, which reads what printf %q writes), with every
# argument quoted.
quoted() {
    printf ' %q' "$@"
}
THREADS=()
threads_given=0
for option in "${RENDER_OPTIONS[@]}"; do
    case "$option" in --threads | --threads=*) threads_given=1 ;; esac
done
[ "$threads_given" = 1 ] || THREADS=(--threads "$CPUS")

ARRAY="0-$((TASKS - 1))"
[ -z "$MAX_RUNNING" ] || ARRAY="$ARRAY%$MAX_RUNNING"
ARRAY_OPTIONS=(--array="$ARRAY" --job-name=mandelbrot-keyframes --cpus-per-task="$CPUS"
    --output="$DIR/logs/keyframes-%A_%a.out")
[ -z "$MEM" ] || ARRAY_OPTIONS+=(--mem="$MEM")
[ -z "$TIME" ] || ARRAY_OPTIONS+=(--time="$TIME")
ARRAY_JOB="$(
    sbatch "${COMMON[@]}" "${ARRAY_OPTIONS[@]}" <<JOB
#!/bin/bash
first=\$((SLURM_ARRAY_TASK_ID * $PER_TASK))
last=\$((first + $PER_TASK - 1))
[ "\$last" -lt $COUNT ] || last=$((COUNT - 1))
exec$(quoted "$RENDERER" --keyframes "$DIR" "${RENDER_OPTIONS[@]}" "${THREADS[@]}" --progress) --range "\$first:\$last"
JOB
)"
ARRAY_JOB="${ARRAY_JOB%%;*}"

ASSEMBLY=(--dependency="afterok:$ARRAY_JOB" --kill-on-invalid-dep=yes
    --job-name=mandelbrot-assemble --cpus-per-task=1 --output="$DIR/logs/assemble-%j.out")
[ -z "$MEM" ] || ASSEMBLY+=(--mem="$MEM")
[ -z "$ASSEMBLE_TIME" ] || ASSEMBLY+=(--time="$ASSEMBLE_TIME")
ASSEMBLY_JOB="$(
    sbatch "${COMMON[@]}" "${ASSEMBLY[@]}" <<JOB
#!/bin/bash
exec$(quoted "$RENDERER" --assemble "$DIR" --movie "$MOVIE" "${ASSEMBLY_OPTIONS[@]}" --progress)
JOB
)"
ASSEMBLY_JOB="${ASSEMBLY_JOB%%;*}"

if [ "$PARSABLE" = 1 ]; then
    echo "$ARRAY_JOB $ASSEMBLY_JOB"
else
    echo "Keyframes 0 to $((COUNT - 1)) of $DIR in $TASKS task(s) of up to $PER_TASK: job $ARRAY_JOB"
    echo "The movie $MOVIE once they have all succeeded: job $ASSEMBLY_JOB"
    echo "Logs: $DIR/logs; follow with: squeue -j $ARRAY_JOB,$ASSEMBLY_JOB"
fi
