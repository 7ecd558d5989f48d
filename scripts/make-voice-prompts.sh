#!/usr/bin/env bash
# Makes the voice assistant's recorded prompts (app/assets/voce/<name>.mp3) with espeak-ng's
# Italian voice and lame. Run once after changing a text; the MP3 files are committed.
#   apt-get install espeak-ng lame
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
OUT="$ROOT/app/assets/voce"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT

declare -A testi=(
  [cosa]="Cosa faccio?"
  [prodotto]="Che prodotto?"
  [prodotto_usa]="Quale prodotto?"
  [quale_pulizia]="Quale pulizia?"
  [quale]="Quale di questi?"
  [scadenza]="Scadenza?"
  [etichette]="Quante etichette?"
  [quanti]="Quanti?"
  [quale_ciclo]="Quale abbattimento?"
  [temperatura]="Temperatura al cuore?"
  [destinazione]="Dove va?"
  [conferma]="Confermo?"
  [ripeti]="Non ho capito. Ripeti, per favore."
  [fatto]="Fatto."
)

for nome in "${!testi[@]}"; do
  espeak-ng -v it -s 150 -w "$TMP/$nome.wav" "${testi[$nome]}"
  lame --quiet -m m -b 48 "$TMP/$nome.wav" "$OUT/$nome.mp3"
done
