local t = {1, 2, x = 'y', [3] = true}
t.n = #t
for k, v in pairs(t) do t[k] = v end
return next(t), select('#', 1, 2), type(t), tostring(nil), tonumber('0x10')