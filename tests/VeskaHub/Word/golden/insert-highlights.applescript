on run
  set tx to (string id {83, 97, 121, 32, 34, 104, 105, 34, 32, 92, 32, 98, 97, 99, 107, 92, 115, 108, 97, 115, 104, 13, 99, 97, 102, 233, 32, 128512, 32, 101, 110, 100})
  set dn to (string id {77, 97, 99, 105, 110, 116, 111, 115, 104, 32, 72, 68, 58, 85, 115, 101, 114, 115, 58, 97, 110, 110, 58, 78, 111, 116, 101, 115, 32, 34, 81, 51, 34, 46, 100, 111, 99, 120})
  set n to 33
  set errStage to "pre"
  set k1 to -1
  set c1 to -1
  set got to ""
  try
    with timeout of 3 seconds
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
        set highlight color index of (create range active document start (p0 + 4) end (p0 + 8)) to yellow
        set highlight color index of (create range active document start (p0 + 22) end (p0 + 29)) to yellow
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