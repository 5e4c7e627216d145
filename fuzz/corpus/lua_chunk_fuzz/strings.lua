local s = ('abc'):rep(3) .. [[long]] .. "\n\t\65"
return s:upper(), s:sub(2, 4), s:byte(1), string.char(72, 105), s:gsub('a', '%%')