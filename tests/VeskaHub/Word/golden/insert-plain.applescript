on run
  set tx to ""
  set dn to (string id {68, 111, 99, 117, 109, 101, 110, 116, 49})
  set n to 0
  set errStage to "pre"
  set k1 to -1
  set c1 to -1
  set got to ""
  try
    with timeout of 2 seconds
      tell application "Microsoft Word"
        set fid to my docId(active document)
        set k0 to end of content of text object of active document
        set p0 to selection start of selection
        set p1 to selection end of selection
      end tell
      considering case
        set isTake to (fid is dn)
      end considering
      if not isTake then return "GUARD"
      log "PRE" & tab & (k0 as text) & tab & (p0 as text) & tab & ((p1 - p0) as text)
      set errStage to "ins"
      tell application "Microsoft Word"
        if p1 > p0 then
          set content of text object of selection to tx
          set errStage to "post"
          select (create range active document start (p0 + n) end (p0 + n))
        else
          type text selection text tx
          set errStage to "post"
        end if

        set k1 to end of content of text object of active document
        set got to content of (create range active document start p0 end (p0 + n))
        set c1 to selection start of selection
      end tell
    end timeout
  on error errText number errNum
    return "ERR" & tab & errStage & tab & (errNum as text)
  end try
  considering case
    set same to (got is tx)
  end considering
  return "OK" & tab & (k1 as text) & tab & (c1 as text) & tab & (same as text)
end run
on docId(d)
  tell application "Microsoft Word"
    set fp to ""
    try
      set fp to path of d
    end try
    if fp is "" then return name of d
    return full name of d
  end tell
end docId