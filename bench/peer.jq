# What a user might write instead of tagspan: the same window and columns.
# fossil json timeline checkin -n 0 |
#   jq -r --arg branch B --arg from S --arg to E -f peer.jq
def pad_to($n): if length < $n then . + (" " * ($n - length)) else . end;
def right3: if length < 3 then (" " * (3 - length)) + . else . end;

[.payload.timeline | reverse | foreach .[] as $e (
    {started: false, ended: false, row: null};
    if ($e.tags | type) == "array" and ($e.tags | any(. == $branch)) then
      ([$e.tags[] | select(. != $branch)]) as $others
      | (if ($others | any(. == $from)) then .started = true else . end)
      | .row = (if .started and (.ended | not) then $e else null end)
      | (if ($others | any(. == $to)) then .ended = true else . end)
    else .row = null end;
    .row | select(. != null))]
| reverse[]
| ((.user // "") | pad_to(10)) as $user
| (($user + (.timestamp | strflocaltime("WW%U.%w %H:%M") | right3)) | pad_to(25))
  + ((.comment // "") | right3)
