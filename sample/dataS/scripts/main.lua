-- The sample game: logs its start, each update and each draw, and ends itself after a
-- few frames.

local framesLeft = 5

function init(commandLine)
    print("Sample game: init with '" .. tostring(commandLine) .. "'")
    return true
end

function update(dt)
    print(string.format("Sample game: update %.3f ms", dt))
    framesLeft = framesLeft - 1
    if framesLeft <= 0 and requestExit ~= nil then
        requestExit()
    end
end

function draw()
    print("Sample game: draw")
end
