#!/bin/bash
# One shard per array task; submit with
#   sbatch --array=1-16 docs/scale/slurm.sh
# and merge once every task has ended:
#   sbatch --dependency=afterok:<job id> --wrap \
#     'veilwright-cli merge -o /share/out/merged /share/out/shard-*'
#SBATCH --job-name=veilwright
#SBATCH --cpus-per-task=4
#SBATCH --mem=4G
#SBATCH --time=12:00:00
#SBATCH --output=/share/out/slurm-%A_%a.log
set -euo pipefail
shards=${SLURM_ARRAY_TASK_COUNT:?submit as an array job}
k=${SLURM_ARRAY_TASK_ID:?submit as an array job}
exec veilwright-cli -q -j "${SLURM_CPUS_PER_TASK:-1}" \
  --files-from /share/list.txt --null --root /share/data \
  --shard "$k/$shards" --sarif "/share/out/shard-$k/results.sarif" \
  -o "/share/out/shard-$k"
