on run
  set tx to (string id {83, 97, 121, 32, 34, 104, 105, 34, 32, 92, 32, 98, 97, 99, 107, 92, 115, 108, 97, 115, 104, 13, 99, 97, 102, 233, 32, 128512, 32, 101, 110, 100})
  set dn to (string id {77, 97, 99, 105, 110, 116, 111, 115, 104, 32, 72, 68, 58, 85, 115, 101, 114, 115, 58, 97, 110, 110, 58, 78, 111, 116, 101, 115, 32, 34, 81, 51, 34, 46, 100, 111, 99, 120})
  set got to ""
  set ix to 0
  try
    with timeout of 10 seconds
      tell application "Microsoft Word"
        set fr to my docId(active document)
        set dc to count of documents
      end tell
      -- Outside the tell: in it, `end` would be Word's range property.
      set ids to {}
      repeat with i from 1 to dc
        tell application "Microsoft Word" to set dref to document i
        set end of ids to docId(dref)
      end repeat
      considering case
        set isfront to (fr is dn)
        repeat with i from 1 to count of ids
          if item i of ids is dn then
            set ix to i
            exit repeat
          end if
        end repeat
      end considering
      if ix is 0 then return "ERR" & tab & "read" & tab & "-1728"
      tell application "Microsoft Word"
        set kk to end of content of text object of document ix
        if kk is greater than or equal to 73 then
          set got to content of (create range document ix start 40 end 73)
        end if
      end tell
    end timeout
  on error errText number errNum
    return "ERR" & tab & "read" & tab & (errNum as text)
  end try
  considering case
    set same to (got is tx)
  end considering
  return "OK" & tab & (kk as text) & tab & (same as text) & tab & (isfront as text)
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